// Archives that read cleanly and yet yield less than they declare, and the
// empty archives that yield nothing and are whole: one table for the
// extractor's tests and kitdump --check's, since both must judge them
// alike.
#pragma once

#include <string>
#include <vector>

struct ArchiveYield {
    const char* label;
    std::string bytes;  // the archive file
    const char* why;    // the difference named, "" for an archive that is whole
};

// The table; its ZIPs are made with the tests' own writer.
std::vector<ArchiveYield> archive_yields(const std::string& scratch_dir);
