// Test support: the state of a host tree, for exact comparisons.
#include "tests/support/tree_state.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Records a host tree entry by entry and compares two records in two ways. tree_state() calls
// state_of() for the folder and for each path below it; tree_differences() then reports any
// mismatch for a test that expects equality, while tree_changes() words the mismatches as actions.
// Both walk the first map for lost or altered paths and the second for new ones.
EntryState state_of(const std::string& path) {
    EntryState e;
    struct stat st {};
    // lstat describes a link itself, not its target. A path that cannot be examined keeps the
    // default state, with kind '?'.
    if (lstat(path.c_str(), &st) != 0) return e;
    e.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : S_ISREG(st.st_mode) ? 'f' : '?';
    e.mode = st.st_mode & 07777;
    e.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // Linux allows no user.* attributes on symbolic links, so there is nothing to ask for.
    if (e.kind != 'l') {
        char value[64];
        ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
        if (n > 0) e.dos_attr.assign(value, static_cast<std::size_t>(n));
    }
    if (e.kind == 'f') e.content = read_host_file(path);
    if (e.kind == 'l') {
        char target[4096];
        // readlink adds no closing zero byte, so the returned length sets the end of the text.
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n > 0) e.content.assign(target, static_cast<std::size_t>(n));
    }
    return e;
}

std::string shown(const EntryState& e, bool times) {
    char head[96];
    // The longest head, with a 64-byte attribute, is 78 characters and fits.
    std::snprintf(head, sizeof head, "%c %04o attr '%s'", e.kind, e.mode, e.dos_attr.c_str());
    std::string s = head;
    if (times) s += " mtime " + std::to_string(e.mtime_ns);
    if (e.kind == 'f') s += " " + std::to_string(e.content.size()) + " bytes";
    return s;
}

}  // namespace

TreeState tree_state(const std::string& dir) {
    TreeState tree;
    tree["."] = state_of(dir);
    std::error_code ec;
    // A folder that cannot be opened gives no entries, leaving only "."; an error later in the
    // walk throws.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        tree[fs::relative(it->path(), dir).string()] = state_of(it->path().string());
    return tree;
}

std::string tree_differences(const TreeState& expected, const TreeState& actual, const TreeCompare& how) {
    std::string out;
    // Whole paths are compared, so leaving out a directory does not leave out what it holds.
    auto skipped = [&](const std::string& p) {
        return std::find(how.left_out.begin(), how.left_out.end(), p) != how.left_out.end();
    };
    for (const auto& [path, e] : expected) {
        if (skipped(path)) continue;
        auto it = actual.find(path);
        if (it == actual.end()) {
            out += "missing: " + path + "\n";
            continue;
        }
        const EntryState& a = it->second;
        // Times that are not compared are not shown either, so a reported line does not point at a
        // harmless difference.
        bool times = e.kind != 'd' || how.directory_times;
        if (e.kind != a.kind || e.mode != a.mode || e.dos_attr != a.dos_attr || e.content != a.content ||
            (times && e.mtime_ns != a.mtime_ns))
            out += "differs: " + path + ": " + shown(e, times) + " -> " + shown(a, times) + "\n";
    }
    for (const auto& [path, a] : actual)
        if (!skipped(path) && !expected.count(path)) out += "added: " + path + "\n";
    return out;
}

std::vector<std::string> tree_changes(const TreeState& before, const TreeState& after) {
    std::vector<std::string> out;
    // Anything but a directory is written as "f", links too, with the length of the target as
    // their size.
    auto line = [&](const char* action, const std::string& path, const EntryState& e) {
        std::string s = std::string(action) + " " + (e.kind == 'd' ? "d" : "f") + " " + path;
        if (e.kind != 'd' && std::string(action) != "remove") s += " " + std::to_string(e.content.size());
        out.push_back(s);
    };
    for (const auto& [path, b] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            line("remove", path, b);
            continue;
        }
        const EntryState& a = it->second;
        // A file that became a directory is two actions, "remove f X" and "create d X". A file
        // that became a link stays in the branches below.
        if ((a.kind == 'd') != (b.kind == 'd')) {
            line("remove", path, b);
            line("create", path, a);
        } else if (a.kind != 'd' && (a.content != b.content || a.mtime_ns != b.mtime_ns)) {
            // This is tested before the attributes, so a file with new contents and a new mode
            // gives one line, not two.
            line("replace", path, a);
        } else if (a.mode != b.mode || a.dos_attr != b.dos_attr) {
            line("attributes", path, a);
        }
    }
    for (const auto& [path, a] : after)
        if (!before.count(path)) line("create", path, a);
    // Sorting whole lines groups them by action first: attributes, create, remove, replace.
    std::sort(out.begin(), out.end());
    return out;
}
