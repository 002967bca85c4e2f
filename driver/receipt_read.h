// A receipt read back from a drive (run/receipt.h), and whether this host
// confirms it (run/receipt_store.h): where verify, repair and uninstall
// find the receipt of an installation root, and what a later run merges
// its own into.
#pragma once

#include <string>

#include "run/receipt.h"
#include "run/receipt_store.h"

struct FoundReceipt {
    std::string dir;        // the DOS directory that holds it: "C:\ZELVO\", or "C:\" for a workstation
    std::string dos_path;   // "C:\ZELVO\INS_LIST.$$$"
    std::string host_path;  // its host path, which names the host's copy
    std::string text;
    Receipt receipt;
    ReceiptTrust trust = ReceiptTrust::no_copy;
    std::string trust_error;  // for unreadable: why
};

enum class ReceiptRead {
    found,    // read, within the rules, and looked up on the host
    none,     // no receipt there
    refused,  // one that cannot be read or breaks the rules: *why says which
};
// The receipt in the DOS directory `dir` (ending in a backslash).
ReceiptRead receipt_read(const std::string& dir, FoundReceipt* out, std::string* why);

// The receipt of the installation root `root` ("C:\ZELVO\"): a
// workstation's own, in the root of C:, when one there names this root;
// else the one in the root itself.
ReceiptRead receipt_of_root(const std::string& root, FoundReceipt* out, std::string* why);

// The DOS directory a run's receipt goes in: the installation root, or
// for a workstation the root of C:. "" when that drive is not mapped.
std::string receipt_dir_of_run();
// The installation root of the run, "C:\ZELVO\" as DOS shows it.
std::string receipt_root_of_run();
