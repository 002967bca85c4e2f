// --uninstall ROOT (uninstall.h): the installation removed as its receipt
// says, under the journal, all or nothing. What the installation made and
// is still as made goes; everything else stays and is named: files
// changed since, files it does not list, files it replaced, a kept
// previous version, lines changed since, directories that are not empty.
#include "dos/dos_own_files.h"
#include "driver/uninstall.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "driver/drive_recovery.h"
#include "driver/receipt_use.h"
#include "driver/startup.h"
#include "files/config_lines.h"
#include "host/host_files.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/progress.h"
#include "run/receipt_store.h"
#include "run/shutdown.h"
#include "run/support_log.h"

namespace {

// What stays, each with why: printed at the end, one line each.
struct Kept {
    const char* why;   // "changed", "not-installed", ...
    std::string what;  // the DOS path, and for a line the line (CP866)
};
std::vector<Kept> kept;

void keep(const char* why, const std::string& what) { kept.push_back({why, what}); }

// A change that cannot be made ends the run, rolled back.
[[noreturn]] void failed(const char* doing, const std::string& path) {
    outcome_note_failed(self_name() + ": the uninstall cannot " + doing + " " + receipt_shown(path) +
                        " (DOS error " + std::to_string(dos_errno) + "): every change is undone");
    fatal_exit();
}

// The component files that another receipt on the mapped drives names:
// the receipts in the roots of the drives and in their directories.
std::set<std::string> named_elsewhere(const FoundReceipt& own) {
    std::set<std::string> named;
    auto take = [&](const std::string& dir) {
        FoundReceipt other;
        std::string why;
        if (receipt_read(dir, &other, &why) != ReceiptRead::found || other.dos_path == own.dos_path) return;
        for (const ReceiptFile& f : other.receipt.files) named.insert(f.path);
    };
    for (int d = 2; d < 26; ++d) {
        if (!dos_drive_exists(d)) continue;
        std::string root{static_cast<char>('A' + d), ':', '\\'};
        take(root);
        DosFind find;
        for (int r = dos_findfirst((root + "*.*").c_str(), &find, DOS_A_SUBDIR | DOS_A_HIDDEN | DOS_A_SYSTEM); r == 0;
             r = dos_findnext(&find))
            if ((find.attrib & DOS_A_SUBDIR) && find.name[0] != '.') take(root + find.name + "\\");
    }
    return named;
}

// A workstation's uninstall never removes what the server's receipt lists.
std::set<std::string> servers_files(const Receipt& r) {
    std::set<std::string> listed;
    if (r.station != "workstation") return listed;
    FoundReceipt server;
    std::string why;
    if (receipt_read(r.root, &server, &why) == ReceiptRead::found)
        for (const ReceiptFile& f : server.receipt.files) listed.insert(f.path);
    return listed;
}

// A file that a lookup did not find is gone only when its directory's
// listing, read anew, does not name it either: a lookup that failed on
// the way (a failing disk) must not leave a file behind as if it were gone.
void confirm_missing(const std::string& path) {
    std::size_t cut = path.rfind('\\');
    std::string dir = path.substr(0, cut + 1), name = path.substr(cut + 1);
    std::vector<std::string> names;
    if (dos_list_names(dir.c_str(), &names) != 0) {
        if (dos_errno == DOS_ENOPATH && !receipt_dir_there(dir.size() > 3 ? dir.substr(0, dir.size() - 1) : dir))
            return;  // its directory is gone too
        failed("read the directory of", path);
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) failed("look at", path);
}

void remove_file(const std::string& path) {
    unsigned attr = 0;
    if (dos_get_attr(path.c_str(), &attr) == 0 && (attr & DOS_A_RDONLY) && dos_set_attr(path.c_str(), 0) != 0)
        failed("make writable", path);
    if (dos_remove(path.c_str()) != 0) failed("remove", path);
    progress_line(progress_form("removed %s", "would remove %s"), path.c_str());
}

void remove_files(const FoundReceipt& found) {
    const Receipt& r = found.receipt;
    std::set<std::string> elsewhere = named_elsewhere(found), server = servers_files(r);
    for (const ReceiptFile& f : r.files) {
        end_if_signalled();
        std::vector<std::string> what = receipt_file_differences(f);
        if (std::find(what.begin(), what.end(), "unreadable") != what.end()) failed("read", f.path);
        if (!what.empty() && what.front() == "missing") {
            confirm_missing(f.path);
            continue;
        }
        if (!f.created) {
            keep("replaced", f.path);
        } else if (server.count(f.path)) {
            keep("server-receipt", f.path);
        } else if (f.origin == ReceiptOrigin::component && elsewhere.count(f.path)) {
            keep("other-receipt", f.path);
        } else if (std::any_of(what.begin(), what.end(), [](const std::string& w) { return w != "attributes"; })) {
            keep("changed", f.path);
        } else {
            remove_file(f.path);
        }
    }
}

// The entries of a directory (`dir` ends in a backslash): its files, and
// its subdirectories in *dirs.
std::vector<std::string> entries(const std::string& dir, std::vector<std::string>* dirs) {
    std::vector<std::string> files;
    DosFind find;
    unsigned all = DOS_A_SUBDIR | DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_RDONLY;
    for (int r = dos_findfirst((dir + "*.*").c_str(), &find, all); r == 0; r = dos_findnext(&find)) {
        std::string name = find.name;
        if (name == "." || name == "..") continue;
        ((find.attrib & DOS_A_SUBDIR) ? dirs : &files)->push_back(dir + name);
    }
    return files;
}

// Whatever is left below the root that the receipt does not list.
void name_the_rest(const std::string& dir, const std::set<std::string>& listed) {
    std::vector<std::string> below;
    for (const std::string& path : entries(dir, &below))
        if (!listed.count(path)) keep("not-installed", path);
    for (const std::string& d : below) name_the_rest(d + "\\", listed);
}

bool empty_dir(const std::string& dir) {
    std::vector<std::string> below;
    return entries(dir + "\\", &below).empty() && below.empty();
}

// The directories it made, deepest first, each when it ends up empty.
void remove_dirs(const Receipt& r) {
    std::vector<std::string> dirs = r.dirs;
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& d : dirs) {
        if (!receipt_dir_there(d)) continue;
        if (!empty_dir(d)) {
            keep("directory", d);
            continue;
        }
        if (dos_rmdir(d.c_str()) != 0) failed("remove the directory", d);
        progress_line(progress_form("removed %s", "would remove %s"), d.c_str());
    }
}

void restore_lines(const Receipt& r) {
    for (const char* file : {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT"}) {
        std::vector<std::pair<std::string, std::string>> lines;
        for (const ReceiptLine& l : r.lines)
            if (l.file == file) lines.emplace_back(l.old_line, l.new_line);
        if (lines.empty()) continue;
        bool made = std::find(r.made.begin(), r.made.end(), file) != r.made.end();
        std::vector<bool> back;
        if (restore_system_file(file, lines, made, &back) != 0) failed("set back the lines of", file);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!back[i]) keep("line", std::string(file) + " " + lines[i].second);
    }
}

void say_kept() {
    std::string text;
    for (const Kept& k : kept) {
        std::string line = std::string("kept ") + k.why + " " + receipt_shown(k.what);
        support_log_line(line);
        text += line + "\n";
    }
    // A dry run's standard output is its plan.
    std::FILE* out = host_options.dry_run ? stderr : stdout;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

// The receipt goes with the files, before the directories (the root may
// hold it).
void remove_receipt(const FoundReceipt& found) {
    if (dos_own_file_remove(found.dir.c_str(), kReceiptName) != 0) failed("remove", found.dos_path);
}

void commit(const FoundReceipt& found) {
    end_if_signalled();
    int drive = found.dir[0] - 'A';
    if (dos_journal_commit(&drive) != 0) failed("commit on drive", std::string{static_cast<char>('A' + drive), ':'});
    std::string why;
    if (!host_options.dry_run && receipt_store_drop(found.host_path, &why) != 0) host_error_line(self_name() + ": " + why);
}

}  // namespace

int run_uninstall() {
    register_teardown();
    recover_drives();
    std::string root = receipt_use_root();
    if (root.empty()) return EXIT_HOST_OPTION;
    FoundReceipt found;
    if (int status = receipt_use_find(root, &found)) return status;
    const Receipt& r = found.receipt;
    support_log_line("uninstall " + receipt_shown(found.dos_path) + ": " + std::to_string(r.files.size()) + " files");
    remove_files(found);
    std::set<std::string> listed = servers_files(r);
    for (const ReceiptFile& f : r.files) listed.insert(f.path);
    if (receipt_dir_there(root.substr(0, root.size() - 1)) || root.size() == 3) name_the_rest(root, listed);
    remove_receipt(found);
    remove_dirs(r);
    restore_lines(r);
    if (!r.previous.empty() && receipt_dir_there(r.previous)) keep("previous-version", r.previous);
    commit(found);
    say_kept();
    progress_line(progress_form("uninstalled %s", "would uninstall %s"), root.c_str());
    return EXIT_INSTALLED;
}
