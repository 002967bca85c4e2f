// The parts of a repair (repair.h): its receipt and answers, the kit's
// identity, and for each entry of the kit the files it puts back, each
// decided from how the file stands against its receipt entry.
#include "dos/dos_written.h"
#include "driver/repair.h"

#include <algorithm>
#include <vector>

#include "dos/dos.h"
#include "driver/answer_sources.h"
#include "driver/receipt_use.h"
#include "host/host_files.h"
#include "host/self_name.h"
#include "kit/control_file.h"
#include "run/answers.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/run_notes.h"
#include "run/shutdown.h"
#include "shell/command.h"
#include "text/ascii_text.h"
#include "text/cp866.h"

namespace {

// The component files an update writes on every run; the others only
// where they are missing.
const char* const kAlways[] = {"ZELVO.COM", "ZELVO.OVL", "ZELVO._62", "ZELVO.622", "LOGOTIP.PCX"};

struct Repair {
    bool on = false;
    FoundReceipt found;
    std::set<std::string> writing;     // the files of the entry in its turn
    std::set<std::string> components;  // the component files to put back
    std::set<std::string> named;       // the files named as left, once each
} repair;

// The keys whose answers a repair gives itself: it keeps no previous
// version and updates no forms.
const char* const kAnsweredNo[] = {"keep-previous", "update-forms", "update-inventory"};

bool dbase_file(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('\\', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    return ext == "DBF" || ext == "NTX" || ext == "CDX";
}

void name_left(const ReceiptFile& f, const char* why) {
    if (!repair.named.insert(f.path).second) return;
    host_error_line(self_name() + ": " + receipt_shown(f.path) + " differs from the installation and is left as it is (" +
                    why + ")");
}

[[noreturn]] void refused(int status) { host_exit(status); }

// A file whose state cannot be told ends the repair, rolled back.
[[noreturn]] void unreadable(const std::string& path) {
    outcome_note_failed(self_name() + ": the repair cannot read " + receipt_shown(path) + " (DOS error " +
                        std::to_string(dos_errno) + "): every change is undone");
    fatal_exit();
}

// Differs in its bytes (not only its attributes); "missing" first.
bool differs(const std::vector<std::string>& what) {
    for (const std::string& w : what)
        if (w != "attributes") return true;
    return false;
}

}  // namespace

bool repair_running() { return repair.on; }

void repair_begin() {
    if (host_options.receipt_use != ReceiptUse::repair) return;
    repair.on = true;
    std::string root = receipt_use_root();
    if (root.empty()) refused(EXIT_HOST_OPTION);
    if (int status = receipt_use_find(root, &repair.found)) refused(status);
    std::string text;
    for (const auto& [key, value] : repair.found.receipt.answers) {
        bool own = key == "keep-in";
        for (const char* k : kAnsweredNo) own = own || key == k;
        if (!own) text += key + " = " + cp866_to_utf8(value) + "\n";
    }
    for (const char* k : kAnsweredNo) text += std::string(k) + " = no\n";
    std::string name = "the receipt " + receipt_shown(repair.found.dos_path);
    std::string why;
    if (answers_take_text(name, text, &why) != 0) {
        host_error_line(why);
        refused(EXIT_ANSWER_FAULT);
    }
    answer_sources_choose();
}

void repair_check_kit() {
    if (!repair.on) return;
    const Receipt& r = repair.found.receipt;
    unsigned char kit_sha256[32] = {};
    bool same = run_notes_kit_sha256(kit_sha256) && ascii_equal_nocase(run_notes.kit_name.c_str(), r.kit_name.c_str()) &&
                std::equal(r.kit_sha256.begin(), r.kit_sha256.end(), kit_sha256);
    if (same) return;
    outcome_note_failed(self_name() + ": the kit's control file " + cp866_to_utf8(run_notes.kit_name) + " (SHA-256 " +
                        receipt_hex(kit_sha256, 32) + ") is not the one " + receipt_shown(r.root) +
                        " was installed from (" + receipt_shown(r.kit_name) + ", SHA-256 " +
                        receipt_hex(r.kit_sha256.data(), 32) + "): a repair takes the same kit; nothing is changed");
    fatal_exit();
}

bool repair_takes(const ControlEntry& entry, bool archive) {
    repair.writing.clear();
    // What an update does with the entry: only a "replace" archive (answer
    // Y on an update) writes over files that are there.
    int policy = decode_entry_flags(entry.flags).entry_kind & 3;
    bool writes_over = archive && policy == 2;
    ReceiptOrigin origin = archive ? ReceiptOrigin::archive : ReceiptOrigin::plain;
    for (const ReceiptFile& f : repair.found.receipt.files) {
        if (f.origin != origin || !ascii_equal_nocase(f.from.c_str(), entry.name)) continue;
        std::vector<std::string> what = receipt_file_differences(f);
        if (!differs(what)) continue;
        if (what.front() == "unreadable") unreadable(f.path);
        if (what.front() == "missing")
            repair.writing.insert(f.path);
        else if (!archive)
            name_left(f, "a file the kit copies only where it is missing");
        else if (!writes_over)
            name_left(f, "from an archive an update does not write over");
        else if (dbase_file(f.path))
            name_left(f, "a dBASE table of the package's data");
        else
            repair.writing.insert(f.path);
    }
    if (repair.writing.empty()) return false;
    if (archive) command_write_only(&repair.writing);
    return true;
}

void repair_taken() { command_write_only(nullptr); }

const std::set<std::string>* repair_components() {
    repair.components.clear();
    for (const ReceiptFile& f : repair.found.receipt.files) {
        if (f.origin != ReceiptOrigin::component) continue;
        std::vector<std::string> what = receipt_file_differences(f);
        if (!differs(what)) continue;
        if (what.front() == "unreadable") unreadable(f.path);
        bool always = false;
        for (const char* a : kAlways) always = always || f.path.substr(3) == a;
        if (what.front() == "missing" || always)
            repair.components.insert(f.path);
        else
            name_left(f, "a component file written only where it is missing");
    }
    return &repair.components;
}

bool repair_put_back(const std::string& path) {
    const auto& written = dos_written_files();
    auto it = written.find(path);
    return it != written.end() && it->second.there;
}
