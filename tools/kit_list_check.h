// kitdump --check of a signed kit: SIGNED.LST against the files of every
// diskette, each file that differs, that it does not name or that it names
// and is missing one fault; given trusted keys, SIGNED.SIG as well, as the
// installer checks it. The rest of the check is kit_check.h's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kit/minisign.h"

// One diskette folder of the kit: its number, its root and its
// distribution directory (empty when it has none).
struct ListedDiskette {
    int number;
    std::filesystem::path root;
    std::filesystem::path dist;
};

// Checks the kit's list, when diskette 1's distribution directory holds
// one (`dist` its DOS form, "\" or "\DISTR\"), and, when `keys` is not
// null, its signature by one of them (then a kit without a list is a
// fault too). Appends the faults; *summary gets a clause for kitdump's
// summary line ("" for a kit without a list).
void check_signed_list(const std::vector<ListedDiskette>& disks, const std::string& dist,
                       const std::vector<MinisignPublicKey>* keys, std::vector<std::string>* faults,
                       std::string* summary);

// kitdump SIGNED.LST: the list read and printed (its release as UTF-8),
// or its fault on standard error. The exit status.
int print_signed_list(const std::string& path);
