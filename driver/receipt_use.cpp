// The ground that verify, repair and uninstall share (receipt_use.h):
// which receipt may be acted on, and how the drives stand against it.
// Every look here reads; nothing is written.
#include "dos/dos_written.h"
#include "driver/receipt_use.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "driver/drive_recovery.h"
#include "host/host_files.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/receipt.h"
#include "text/cp866.h"

namespace {

// The largest file receipt_file_lines takes: 65535 bytes are read, 65536 are refused as a file
// that cannot be read.
constexpr std::size_t kSystemFileLimit = 65535;

// `line` must already be UTF-8, so a CP866 path goes through receipt_shown first.
std::string said(const std::string& line) {
    host_error_line(self_name() + ": " + line);
    return line;
}

}  // namespace

std::string receipt_shown(const std::string& cp866) { return cp866_to_utf8(cp866); }

std::string receipt_use_root() {
    std::string given = utf8_to_cp866(host_options.receipt_root), full;
    // A drive number counted from A: "C:\ZELVO" gives 2. The drive is tested before the path is
    // resolved on it.
    int drive = given[0] - 'A';
    if (!dos_drive_exists(drive) || dos_full_path(given.c_str(), &full) != 0) {
        said("the installation root " + host_options.receipt_root + " lies on no mapped drive (see --drive)");
        return "";
    }
    // Gives the root one form, ending in a backslash: "C:\ZELVO" becomes "C:\ZELVO\", while "C:\"
    // stays.
    if (full.back() != '\\') full += '\\';
    return full;
}

int receipt_use_find(const std::string& root, FoundReceipt* found) {
    std::string why;
    switch (receipt_of_root(root, found, &why)) {
    case ReceiptRead::none:
        said(receipt_shown(root) + " has no receipt (INS_LIST.$$$): it was not installed by this installer, or "
             "by one older than receipts");
        return EXIT_NO_RECEIPT;
    case ReceiptRead::refused: said(why + ": the receipt is refused whole; nothing is touched"); return EXIT_MESSAGE;
    case ReceiptRead::found: break;
    }
    std::string where = receipt_shown(found->dos_path);
    // Only `no_copy` goes on to the option below: --receipt-from-drive never overrides a copy that
    // differs or cannot be read. *found may be filled on a refusal too, so callers must go by the
    // status.
    switch (found->trust) {
    case ReceiptTrust::confirmed: return 0;
    case ReceiptTrust::differs:
        said(where + " differs from this host's copy of it: the receipt is refused; nothing is touched");
        return EXIT_MESSAGE;
    case ReceiptTrust::unreadable:
        said("this host's copy of " + where + " cannot be read (" + found->trust_error + "); nothing is touched");
        return EXIT_MESSAGE;
    case ReceiptTrust::no_copy: break;
    }
    if (!host_options.receipt_from_drive) {
        said("this host keeps no copy of " + where +
             " to confirm it (written on another machine?); --receipt-from-drive takes the drive's as it stands; "
             "nothing is touched");
        return EXIT_MESSAGE;
    }
    said(where + " is the drive's own: this host keeps no copy of it, so it is not confirmed");
    return 0;
}

int receipt_use_journals() {
    int status = 0;
    for (const DosJournalFinding& f : dos_journal_look()) {
        std::string drive{static_cast<char>('A' + f.drive), ':'};
        if (f.what == DosJournalFinding::BUSY) {
            host_error_line(held_drive_line(f.drive, f.host));
            // Set whatever came before, while a left journal sets its status only over 0. A held
            // drive therefore wins in either order: a journal on C: and a held D: end with
            // EXIT_DRIVE_HELD, and so does the reverse.
            status = EXIT_DRIVE_HELD;
            continue;
        }
        said("drive " + drive + " holds the journal of an installation that did not finish" +
             (f.reason.empty() ? "" : " (" + f.reason + ")") +
             ": it is undone first by the next installation or by --recover; nothing else is looked at");
        if (status == 0) status = EXIT_MESSAGE;
    }
    return status;
}

std::vector<std::string> receipt_file_differences(const ReceiptFile& f) {
    DosFind find;
    // A DOS search passes over hidden and system files unless asked for them; without these bits
    // such a file would be reported missing.
    unsigned all = DOS_A_RDONLY | DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_ARCH;
    if (dos_findfirst(f.path.c_str(), &find, all) != 0)
        return {dos_errno == DOS_ENOFILE || dos_errno == DOS_ENOPATH ? "missing" : "unreadable"};
    // A directory under the file's name means the file itself is not there.
    if (find.attrib & DOS_A_SUBDIR) return {"missing"};
    std::vector<std::string> what;
    // A differing size settles the matter, so the file is not read for its digest.
    if (static_cast<long long>(find.size) != f.size) {
        what.push_back("size");
    } else {
        unsigned char digest[32];
        // The size is taken again from the bytes hashed; a file that changed length since the
        // search counts as a digest difference.
        long long size = 0;
        if (dos_file_sha256(f.path.c_str(), digest, &size) != 0)
            what.push_back("unreadable");
        else if (size != f.size || std::memcmp(digest, f.sha256.data(), 32) != 0)
            what.push_back("digest");
    }
    // Must stay last: repair_takes and repair_components decide by what.front(), and "attributes"
    // ahead of "unreadable" would hide it from them.
    if (dos_attr_letters(find.attrib) != f.attributes) what.push_back("attributes");
    return what;
}

// A plain file of that name, or any failure to get the attributes, counts as no directory.
bool receipt_dir_there(const std::string& dir) {
    unsigned attr = 0;
    return dos_get_attr(dir.c_str(), &attr) == 0 && (attr & DOS_A_SUBDIR);
}

bool receipt_file_lines(const std::string& path, std::vector<std::string>* lines, std::string* mark, bool* missing) {
    // The results are cleared first, so a caller may reuse its variables and finds no old lines
    // after a failure.
    lines->clear();
    mark->clear();
    *missing = false;
    DosFile* file = dos_fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *missing = dos_errno == DOS_ENOFILE || dos_errno == DOS_ENOPATH;
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    // The length is tested before each append, so an oversized file is not read to its end: with
    // full blocks, reading stops at 16 * 4096 = 65536 bytes, just enough for the check below to
    // refuse it.
    while ((n = dos_fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kSystemFileLimit)
        text.append(buffer, n);
    dos_fclose(file);
    if (text.size() > kSystemFileLimit) return false;
    // Put aside so that the first line compares equal with or without the mark. A text shorter
    // than three bytes simply does not match.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        *mark = text.substr(0, 3);
        text.erase(0, 3);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        // Drops one CR only; `end > start` keeps an empty line from looking at the byte before it.
        // "A\r\n\nB" gives "A", "" and "B", and a line end closing the text adds no empty line
        // after it.
        if (end > start && text[end - 1] == '\r') --end;
        lines->push_back(text.substr(start, end - start));
        start = next;
    }
    return true;
}

// The whole line must match byte for byte, case and spaces included, anywhere in the file. A file
// that is missing or cannot be read gives false as well.
bool receipt_line_there(const ReceiptLine& line) {
    std::vector<std::string> lines;
    std::string mark;
    bool missing = false;
    if (!receipt_file_lines(line.file, &lines, &mark, &missing)) return false;
    for (const std::string& l : lines)
        if (l == line.new_line) return true;
    return false;
}
