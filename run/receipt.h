// The receipt of an installation: what the run put where, written at its
// commit as "INS_LIST.$$$" (in the installation root, or for a workstation
// in the root of C:) and kept on the host as well. This file owns the
// record, its text and the rules a receipt read back must keep; writing it
// at the commit, the host's copy and the uses of a receipt (verify, repair,
// uninstall) are driver/'s.
//
// The text is CP866 lines ending in LF: a first line "ZELVO-RECEIPT 1",
// then one record a line, its words joined by single blanks, and a last
// line "end N" with the number of records before it. A word holds its
// bytes as they are but for the blank, control bytes, DEL and '%', which
// are %XX; "" is written ".", and "." itself %2E. Records:
//   product TITLE                      the kit's title
//   kit NAME SHA256                    its control file and that file's SHA-256
//   installed WHEN WHO                 "2026-12-21T10:30:00", the host's user
//   root PATH                          the installation root, "C:\ZELVO\"
//   station single|server|workstation
//   answer KEY VALUE                   as an answer file gives it
//   file PATH SIZE SHA256 ATTRS created|existing KIND NAME
//   dir PATH                           a directory the installation made (the
//                                      root itself among them, "C:\ZELVO")
//   line FILE OLD NEW                  a line of CONFIG.SYS or AUTOEXEC.BAT;
//                                      OLD "." for a line it added
//   made FILE                          CONFIG.SYS or AUTOEXEC.BAT it created
//   mark TABLE OLD NEW                 the product table's mark
//   previous PATH                      where the previous version is kept
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kReceiptMagic[] = "ZELVO-RECEIPT";
inline constexpr int kReceiptVersion = 1;
// The largest receipt read back, and the most records it may hold.
inline constexpr std::size_t kReceiptLimit = 32u << 20;
inline constexpr std::size_t kReceiptRecordLimit = 1000000;

// Where a file came from: what an update of the same kit does with it.
enum class ReceiptOrigin {
    archive,    // an archive (or a program) of the kit: `from` is its entry's name
    plain,      // a plain file of the kit, copied only where it is missing
    component,  // a component file in the drive's root
    installer,  // written by the installer itself ("version", "first.ins")
};

struct ReceiptFile {
    std::string path;  // full DOS path, "C:\ZELVO\BASE.DAT" (CP866, upper case)
    long long size = 0;
    std::array<unsigned char, 32> sha256{};
    std::string attributes;  // the DOS attributes written, of "RHSA"
    bool created = false;    // the installation made it (it was not there before)
    ReceiptOrigin origin = ReceiptOrigin::installer;
    std::string from;  // the kit's entry for archive and plain
};

struct ReceiptLine {
    std::string file;  // "C:\CONFIG.SYS" or "C:\AUTOEXEC.BAT"
    std::string old_line;  // the whole line before ("" for a line added)
    std::string new_line;  // and after
};

struct ReceiptMark {
    std::string table;  // full DOS path of the product table
    std::string old_mark, new_mark;  // "CSC", "CRC"; old "" where none was
};

struct Receipt {
    std::string product;
    std::string kit_name;
    std::array<unsigned char, 32> kit_sha256{};
    std::string installed_at;  // "YYYY-MM-DDTHH:MM:SS", the DOS clock's
    std::string installed_by;  // the host user, "name (uid N)"
    std::string root;          // "C:\ZELVO\"
    std::string station;       // "single", "server" or "workstation"
    std::vector<std::pair<std::string, std::string>> answers;  // answer-file key, value
    std::vector<ReceiptFile> files;
    std::vector<std::string> dirs;
    std::vector<ReceiptLine> lines;
    std::vector<std::string> made;  // system files the installation created
    std::vector<ReceiptMark> marks;
    std::string previous;  // "" when no previous version was kept
};

// The receipt's text.
std::string receipt_text(const Receipt& receipt);

// Reads a receipt's text: every line as above, in one piece, up to its end
// line, and nothing after it. 0, or -1 with *why (UTF-8) naming the line
// and what is wrong with it; a receipt that breaks the rules of
// receipt_check is refused the same way.
int receipt_parse(std::string_view text, Receipt* out, std::string* why);

// The rules a receipt keeps: only paths inside its installation root, the
// component files in the root of its drive and the two system files of C:
// are named for change; every path is a full DOS path of DOS names. 0, or
// -1 with *why.
int receipt_check(const Receipt& receipt, std::string* why);

// The words of an origin and a SHA-256 as the text gives them.
const char* receipt_origin_word(ReceiptOrigin origin);
std::string receipt_hex(const unsigned char* bytes, std::size_t size);

// A full DOS path lies strictly below the directory `dir` ("C:\ZELVO\").
bool receipt_path_below(const std::string& path, const std::string& dir);
// The component file names the installer puts in a drive's root, upper
// case ("ZELVO.COM").
bool receipt_component_name(const std::string& name);
