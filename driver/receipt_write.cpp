// The receipt a run writes at its commit (receipt_write.h): built from
// what the DOS layer saw the run write (dos_written_files), what the run
// noted (run_notes, the answers taken) and the receipt the drive held
// before, when this host confirms it; written on the drive under the
// journal, then kept on the host. The text and its rules are run/'s.
#include "dos/dos_own_files.h"
#include "dos/dos_written.h"
#include "driver/receipt_write.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_attr_reader.h"
#include "dos/journal/journal_file.h"
#include "driver/receipt_read.h"
#include "host/host_files.h"
#include "host/host_user.h"
#include "host/self_name.h"
#include "messages/report_error.h"
#include "run/answers.h"
#include "run/host_options.h"
#include "run/install_state.h"
#include "run/run_notes.h"
#include "run/support_log.h"
#include "text/cp866.h"

namespace {

// The host path of the receipt a staged copy stands for, "" when none is.
std::string staged;

std::string moment_text() {
    std::time_t now = dos_time_now();
    struct tm tm {};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::string station_word() {
    if (install_state.network != 1) return "single";
    return install_state.server == 1 ? "server" : "workstation";
}

// Where a file of the run came from: its full DOS path, and the kit's
// entry it came out of. Views into the run's notes, which outlive them.
struct Origin {
    std::string_view path;
    ReceiptOrigin origin;
    const std::string* entry;
};

// Every file of the run by its path, the last note of each one only (a
// file an archive wrote over a plain file is the archive's), sorted.
std::vector<Origin> origins() {
    std::vector<Origin> from;
    std::size_t count = run_notes.plain.size();
    for (const ArchiveNote& a : run_notes.archives) count += a.written.size();
    from.reserve(count);
    for (const auto& [path, entry] : run_notes.plain) from.push_back({path, ReceiptOrigin::plain, &entry});
    for (const ArchiveNote& a : run_notes.archives)
        for (const std::string& path : a.written) from.push_back({path, ReceiptOrigin::archive, &a.name});
    // Stable: of the notes of one path, the last stays last.
    std::stable_sort(from.begin(), from.end(), [](const Origin& a, const Origin& b) { return a.path < b.path; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (i + 1 == from.size() || from[i + 1].path != from[i].path) from[kept++] = from[i];
    from.resize(kept);
    return from;
}

const Origin* origin_of(const std::vector<Origin>& from, const std::string& path) {
    auto it = std::lower_bound(from.begin(), from.end(), std::string_view(path),
                               [](const Origin& o, std::string_view p) { return o.path < p; });
    return it != from.end() && it->path == path ? &*it : nullptr;
}

// A component file in the root of the installation's drive.
bool component_path(const std::string& path, const std::string& root) {
    return path.size() > 3 && path.compare(0, 3, root, 0, 3) == 0 && path.find('\\', 3) == std::string::npos &&
           receipt_component_name(path.substr(3));
}

// The old receipt to build on: only one this host confirms. Anything else
// counts as none, so that a receipt planted on a share never makes a
// user's file pass for one the installation made.
bool old_receipt(const std::string& dir, Receipt* out) {
    FoundReceipt found;
    std::string why;
    ReceiptRead r = receipt_read(dir, &found, &why);
    if (r == ReceiptRead::none) return false;
    if (r == ReceiptRead::found && found.trust == ReceiptTrust::confirmed) {
        *out = found.receipt;
        return true;
    }
    host_error_line(self_name() + ": " +
                    (r == ReceiptRead::refused ? why
                                               : cp866_to_utf8(found.dos_path) + ": not this host's receipt") +
                    "; the new receipt counts only the files new in this run as made by the installation");
    return false;
}

void add_files(const Receipt& old, bool had_old, Receipt* r) {
    std::map<std::string, const ReceiptFile*> before;
    for (const ReceiptFile& f : old.files) before[f.path] = &f;
    auto from = origins();
    const auto& written = dos_written_files();
    r->files.reserve(written.size() + old.files.size());
    for (const auto& [path, w] : written) {
        if (!w.there || !(receipt_path_below(path, r->root) || component_path(path, r->root))) continue;
        ReceiptFile f;
        f.path = path;
        f.size = w.size;
        if (w.digest) {
            std::copy(w.sha256, w.sha256 + 32, f.sha256.begin());
        } else if (dos_file_sha256(path.c_str(), f.sha256.data(), &f.size) != 0) {
            continue;  // not there to be read: as not written
        }
        unsigned attr = 0;
        if (dos_get_attr_next(path.c_str(), &attr) == 0) f.attributes = dos_attr_letters(attr);
        auto old_entry = before.find(path);
        // Who made a file stays as the receipt had it: a file made by the
        // installation stays made by it when a later run writes over it.
        bool listed = had_old && old_entry != before.end();
        f.created = listed ? old_entry->second->created : !w.existed;
        const Origin* origin = origin_of(from, path);
        if (component_path(path, r->root)) {
            f.origin = ReceiptOrigin::component;
        } else if (origin) {
            f.origin = origin->origin;
            f.from = *origin->entry;
        } else if (old_entry != before.end()) {
            f.origin = old_entry->second->origin;
            f.from = old_entry->second->from;
        }
        r->files.push_back(f);
    }
    dos_get_attr_done();
    // What the run did not write keeps its old entry, digest and all; what
    // it removed goes.
    for (const ReceiptFile& f : old.files) {
        auto w = written.find(f.path);
        if (w == written.end()) r->files.push_back(f);
    }
    std::sort(r->files.begin(), r->files.end(),
              [](const ReceiptFile& a, const ReceiptFile& b) { return a.path < b.path; });
}

void add_dirs(const Receipt& old, Receipt* r) {
    std::set<std::string> dirs;
    const auto& made = dos_written_dirs();
    for (const std::string& d : old.dirs) {
        auto m = made.find(d);
        if (m == made.end() || m->second) dirs.insert(d);
    }
    for (const auto& [d, there] : made)
        if (there && (receipt_path_below(d, r->root) || d + "\\" == r->root)) dirs.insert(d);
    r->dirs.assign(dirs.begin(), dirs.end());
}

void add_lines(const Receipt& old, Receipt* r) {
    r->lines = old.lines;
    for (const ConfigLineNote& n : run_notes.config_lines) {
        bool known = false;
        for (const ReceiptLine& l : r->lines) known = known || (l.file == n.file && l.new_line == n.new_line);
        if (!known) r->lines.push_back({n.file, n.old_line, n.new_line});
    }
    std::set<std::string> made(old.made.begin(), old.made.end());
    made.insert(run_notes.config_made.begin(), run_notes.config_made.end());
    r->made.assign(made.begin(), made.end());
    r->marks = old.marks;
    for (const MarkNote& n : run_notes.marks) {
        std::erase_if(r->marks, [&](const ReceiptMark& m) { return m.table == n.table; });
        r->marks.push_back({n.table, n.old_mark, n.new_mark});
    }
}

Receipt build(const std::string& dir) {
    Receipt old;
    bool had_old = old_receipt(dir, &old);
    Receipt r;
    r.product = install_state.control.title;
    r.kit_name = run_notes.kit_name;
    r.installed_at = moment_text();
    r.installed_by = utf8_to_cp866(host_user_text());
    r.root = receipt_root_of_run();
    r.station = station_word();
    for (const auto& [key, value] : answer_file_pairs(run_answers.taken)) r.answers.emplace_back(key, utf8_to_cp866(value));
    add_files(old, had_old, &r);
    add_dirs(old, &r);
    add_lines(old, &r);
    r.previous = install_state.save_previous == 1 && install_state.save_path[0] ? install_state.save_path : old.previous;
    return r;
}

[[noreturn]] void not_written(char drive) {
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s %c:", "Ошибка записи на диск"_866,
                  drive);
    report_fatal(0x002, with_dos_report);
}

}  // namespace

void receipt_write_at_commit() {
#ifdef BENCH_WITHOUT_RECEIPT
    return;  // the receipt benchmark's build without it
#endif
    std::string dir = receipt_dir_of_run();
    if (dir.empty()) {
        host_error_line(self_name() + ": no receipt of this workstation is written: drive C: is not mapped");
        return;
    }
    unsigned char kit_sha256[32];
    if (!run_notes_kit_sha256(kit_sha256)) not_written(dir[0]);
    Receipt r = build(dir);
    std::copy(kit_sha256, kit_sha256 + 32, r.kit_sha256.begin());
    std::string why;
    if (receipt_check(r, &why) != 0) {
        // Nothing the run wrote can break the rules: a receipt that does is a fault of this program.
        host_error_line(self_name() + ": no receipt written: " + cp866_to_utf8(why));
        return;
    }
    std::string text = receipt_text(r);
    if (dos_own_file_write(dir.c_str(), kReceiptName, text) != 0) not_written(dir[0]);
    support_log_line("receipt " + cp866_to_utf8(dir + kReceiptName) + " written: " + std::to_string(r.files.size()) +
                     " files, " + std::to_string(r.dirs.size()) + " directories");
    // A dry run keeps everything off the host too.
    if (host_options.dry_run) return;
    std::string host_path;
    if (dos_own_file_host_path(dir.c_str(), kReceiptName, &host_path) != 0) return;
    if (receipt_store_stage(host_path, text, &why) != 0) {
        host_error_line(self_name() + ": the host's copy of the receipt cannot be kept (" + why +
                        "): verify, repair and uninstall need --receipt-from-drive");
        return;
    }
    staged = host_path;
}

void receipt_settle() {
    if (staged.empty()) return;
    std::string why;
    if (receipt_store_settle(staged, &why) != 0) host_error_line(self_name() + ": " + why);
    staged.clear();
}

void receipt_unstage() {
    if (staged.empty()) return;
    std::string why;
    receipt_store_unstage(staged, &why);
    staged.clear();
}
