// The run's notes of diskettes and archives (run/run_notes.h).
#include "run/run_notes.h"

#include <utility>

#include "host/crypto_library.h"

RunNotes run_notes;

// Both texts are copied into the note's strings, so the caller's buffers may change afterwards;
// neither pointer may be null.
void run_notes_diskette(const char* label, const char* file) { run_notes.diskettes.push_back({label, file}); }

void run_notes_archive(ArchiveNote note) { run_notes.archives.push_back(std::move(note)); }

void run_notes_plain(const std::string& path, const std::string& entry) { run_notes.plain.emplace_back(path, entry); }

// Without a kit name nothing is digested, so `out` is to be read only on true.
bool run_notes_kit_sha256(unsigned char out[32]) {
    return !run_notes.kit_name.empty() &&
           digest_of(DigestKind::sha256, run_notes.kit_bytes.data(), run_notes.kit_bytes.size(), out);
}

void run_notes_reset() { run_notes = RunNotes{}; }
