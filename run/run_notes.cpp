// The run's notes of diskettes and archives (run/run_notes.h).
#include "run/run_notes.h"

#include <utility>

RunNotes run_notes;

void run_notes_diskette(const char* label, const char* file) { run_notes.diskettes.push_back({label, file}); }

void run_notes_archive(ArchiveNote note) { run_notes.archives.push_back(std::move(note)); }

void run_notes_plain(const std::string& path, const std::string& entry) { run_notes.plain.emplace_back(path, entry); }

void run_notes_reset() { run_notes = RunNotes{}; }
