// What the run did that its drives alone do not show afterwards, noted as
// it happens: the diskettes it asked for, in order, and what each archive
// did with its files (put in place, or kept as its answer letter said).
// The plan of a dry run reads them; nothing else depends on them.
#pragma once

#include <string>
#include <vector>

struct DisketteNote {
    std::string label;  // "ДИСК 2" (CP866)
    std::string file;   // the file it was asked for (CP866)
};

struct ArchiveNote {
    std::string name;       // the entry's name in the kit ("base.dat", CP866)
    std::string directory;  // the full DOS directory it was unpacked in
    char answer = 'N';      // the answer letter it was given
    std::vector<std::string> written;  // full DOS paths, in order
    std::vector<std::string> kept;
};

struct RunNotes {
    std::vector<DisketteNote> diskettes;  // request_disk, in order
    std::vector<ArchiveNote> archives;    // unpack_archive, each once it is unpacked
};

extern RunNotes run_notes;

void run_notes_diskette(const char* label, const char* file);
void run_notes_archive(ArchiveNote note);
// Back to the start of a run (tests).
void run_notes_reset();
