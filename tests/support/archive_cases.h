// The archives the installer's extractor refuses, as one table for the
// extractor's own tests and for kitdump --check's: whatever the installer
// refuses, the kit check must report first, with the same reason.
#pragma once

#include <string>
#include <vector>

#include "tests/support/archive_files.h"

struct ArchiveRefusal {
    const char* label;
    enum Writer { zip, tar, python_zip } writer;
    std::vector<ArchiveItem> items;  // between a good first and last file;
                                     // "$SELF" in a name is the program
                                     // name the archive runs as
    const char* why;                 // a part of the reason both give
    bool only_when_replacing;        // refused with the answer Y only
};

const std::vector<ArchiveRefusal>& archive_refusals();
// The entries an archive run from the current directory (the command
// processor's "PROG<< FILE" of a file there) refuses, and no other:
// entries on the archive's own file. The installer unpacks a kit's
// archive where it lies, so there such entries are installed.
const std::vector<ArchiveRefusal>& archive_self_refusals();

// Writes the case's archive to `path` (GOOD.TXT first, LAST.TXT last),
// `self` put in for "$SELF". 0, or -1 with *why set.
int write_refusal(const ArchiveRefusal& c, const std::string& path, const std::string& self, std::string* why);
