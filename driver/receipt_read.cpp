// Finding and reading receipts on the drives (receipt_read.h). A receipt
// is read only through the DOS layer's own files (never a link, no DOS
// call sees it), parsed strictly, and compared with the host's copy.
#include "dos/dos_own_files.h"
#include "driver/receipt_read.h"

#include "dos/dos.h"
#include "dos/journal/journal_file.h"
#include "run/install_state.h"
#include "text/cp866.h"

namespace {

// DOS paths and the parser's messages are CP866, while the reasons handed back in *why are UTF-8.
std::string shown(const std::string& cp866) { return cp866_to_utf8(cp866); }

}  // namespace

// Clears *out first, so nothing of an earlier receipt remains. On a refusal it keeps what was
// filled in up to then, so only a return of found makes it usable. *why is set for refused alone.
ReceiptRead receipt_read(const std::string& dir, FoundReceipt* out, std::string* why) {
    *out = FoundReceipt{};
    out->dir = dir;
    out->dos_path = dir + kReceiptName;
    if (dos_own_file_read(dir.c_str(), kReceiptName, kReceiptLimit, &out->text) != 0) {
        // A missing file or directory is an ordinary answer, not a fault, and leaves *why as it
        // was.
        if (dos_errno == DOS_ENOFILE || dos_errno == DOS_ENOPATH) return ReceiptRead::none;
        *why = shown(out->dos_path) + ": " +
               (dos_errno == DOS_EACCES   ? "is no file of its own (a link, a directory or a device)"
                : dos_errno == DOS_EINVDAT ? "is larger than a receipt may be"
                                           : "cannot be read");
        return ReceiptRead::refused;
    }
    std::string wrong;
    if (receipt_parse(out->text, &out->receipt, &wrong) != 0) {
        *why = shown(out->dos_path) + ": " + shown(wrong);
        return ReceiptRead::refused;
    }
    // The host's copy is looked up by this path, so it must be known before the check below.
    if (dos_own_file_host_path(dir.c_str(), kReceiptName, &out->host_path) != 0) {
        *why = shown(out->dos_path) + ": its host path cannot be found";
        return ReceiptRead::refused;
    }
    // The outcome of the check does not change the return value: a receipt the host has no copy of
    // is still found. Callers must look at trust themselves.
    out->trust = receipt_store_check(out->host_path, out->text, &out->trust_error);
    return ReceiptRead::found;
}

// Drive 2 is C:, counting from A: as 0. The receipt there is read into a local, so one that is
// refused or names another root leaves *out and *why untouched. Roots are compared as exact
// strings, so root must have the form receipt_root_of_run gives.
ReceiptRead receipt_of_root(const std::string& root, FoundReceipt* out, std::string* why) {
    if (dos_drive_exists(2)) {
        FoundReceipt station;
        std::string wrong;
        ReceiptRead r = receipt_read("C:\\", &station, &wrong);
        if (r == ReceiptRead::found && station.receipt.station == "workstation" && station.receipt.root == root) {
            *out = station;
            return r;
        }
    }
    return receipt_read(root, out, why);
}

std::string receipt_root_of_run() {
    std::string root = std::string{install_state.target_letter, ':'} + install_state.control.entries[0].name;
    std::string full;
    if (dos_full_path(root.c_str(), &full) != 0) return root;
    // The closing backslash lets a file name be appended directly.
    if (full.back() != '\\') full += '\\';
    return full;
}

// Must agree with the places receipt_of_root searches, or a later run would not find this receipt.
std::string receipt_dir_of_run() {
    if (install_state.network == 1 && install_state.server == 0) return dos_drive_exists(2) ? "C:\\" : "";
    return receipt_root_of_run();
}
