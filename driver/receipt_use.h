// What verify, repair and uninstall share: the installation root their
// option names, its receipt as this host confirms it (refused, touching
// nothing, where it is not), and how a file or a line stands against it
// now. Each use itself is a file of its own beside this one.
#pragma once

#include <string>
#include <vector>

#include "driver/receipt_read.h"

// The root the option names, as DOS shows it ("C:\ZELVO\", CP866); "" with
// its line said when the path cannot be one (an unmapped drive).
std::string receipt_use_root();

// The receipt of `root` that may be acted on: this host's copy, or with
// --receipt-from-drive a drive's that the host has no copy of (said on
// standard error). 0 with *found; else the status to end with, its line
// said: 11 without a receipt, 4 for one refused.
int receipt_use_find(const std::string& root, FoundReceipt* found);

// The journals of the mapped drives looked at without changing anything:
// 0 when there are none; else the status to end with (12 for a drive
// another run holds, 4 for a journal left), each drive's line said.
int receipt_use_journals();

// How a file stands against its entry: each of "missing", "size",
// "digest", "attributes" that differs, in that order (size before digest,
// which it implies: only one of them); "unreadable" in place of the first
// two or of the digest when the file cannot be looked at or read.
std::vector<std::string> receipt_file_differences(const ReceiptFile& file);
// A directory of the receipt that is there.
bool receipt_dir_there(const std::string& dir);

// The lines of a text file as DOS holds them (CR LF or LF), a UTF-8
// byte-order mark before the first put aside in *mark. False when the
// file cannot be read; *missing says it is not there.
bool receipt_file_lines(const std::string& path, std::vector<std::string>* lines, std::string* mark, bool* missing);
// A line of the receipt still stands in its file as the installation set it.
bool receipt_line_there(const ReceiptLine& line);

// A DOS path (CP866) as lines on the host show it (UTF-8).
std::string receipt_shown(const std::string& cp866);
