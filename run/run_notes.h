// What the run did that its drives alone do not show afterwards, noted as
// it happens: the diskettes it asked for, in order, and what each archive
// did with its files (put in place, or kept as its answer letter said);
// the kit's identity, the plain files copied, the lines of CONFIG.SYS and
// AUTOEXEC.BAT changed, the product marks written and the previous
// version kept. The plan of a dry run and the receipt read them.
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

// A line of CONFIG.SYS or AUTOEXEC.BAT, whole, before and after.
struct ConfigLineNote {
    std::string file;      // "C:\CONFIG.SYS"
    std::string old_line;  // "" for a line added
    std::string new_line;
};

struct MarkNote {
    std::string table;  // full DOS path
    std::string old_mark, new_mark;
};

struct RunNotes {
    std::vector<DisketteNote> diskettes;  // request_disk, in order
    std::vector<ArchiveNote> archives;    // unpack_archive, each once it is unpacked
    std::string kit_name;                 // the control file loaded (load_control_file)
    std::string kit_bytes;                // and its bytes as the kit holds them
    std::vector<std::pair<std::string, std::string>> plain;  // full DOS path, the kit's entry
    std::vector<ConfigLineNote> config_lines;  // update_system_file, once written
    std::vector<std::string> config_made;      // a system file it created
    std::vector<MarkNote> marks;               // the completion's network mark
    std::string previous;                      // where the previous version was kept
};

extern RunNotes run_notes;

void run_notes_diskette(const char* label, const char* file);
void run_notes_archive(ArchiveNote note);
void run_notes_plain(const std::string& path, const std::string& entry);
// The SHA-256 of the control file's bytes; false when it cannot be taken.
bool run_notes_kit_sha256(unsigned char out[32]);
// Back to the start of a run (tests).
void run_notes_reset();
