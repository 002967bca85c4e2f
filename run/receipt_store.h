// The host's copies of the receipts it wrote, as dpkg keeps its database
// outside the files it installs: in receipts/ of the host's state folder
// (host/state_dir.h), each under a name made from the drive copy's host
// path. A drive's receipt is trusted only when it is, byte for byte, this
// host's copy: a receipt planted on a share is caught whoever owns it.
//
// A run writes its new copy as "NAME.next" before its commit; once the
// commit is done it takes the place of "NAME". So a run killed at any
// moment leaves the drive's receipt equal to one of the two: the old one
// (rolled back) or the new one (committed).
#pragma once

#include <string>

// The name of the copy of the receipt at `host_path`.
std::string receipt_store_name(const std::string& host_path);

enum class ReceiptTrust {
    confirmed,  // the drive's text is this host's copy
    no_copy,    // this host has no copy of it
    differs,    // this host's copy is another text
    unreadable, // the host's copy cannot be read (*error says why)
};
// How the drive's receipt text at `host_path` stands against this host's copy.
ReceiptTrust receipt_store_check(const std::string& host_path, const std::string& drive_text, std::string* error);

// The new copy, before the commit; after it, in force; a run rolled back
// gives it up; an uninstall removes both. 0, or -1 with *error.
int receipt_store_stage(const std::string& host_path, const std::string& text, std::string* error);
int receipt_store_settle(const std::string& host_path, std::string* error);
int receipt_store_unstage(const std::string& host_path, std::string* error);
int receipt_store_drop(const std::string& host_path, std::string* error);
