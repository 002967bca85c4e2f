// After a host program has run in a directory, the directory is left as
// DOS would see it: every name the program made is upper-cased (and cut
// to 8.3); a link, a FIFO or another special file it made is removed; two
// names that differ only by case, or a name DOS cannot hold, fail the
// command. Entries that were there before the program are left alone.
// Everything is reached from the directory's handle with the *at calls.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/command_internal.h"
#include "platform/cp866.h"
#include "platform/dos_internal.h"
#include "platform/host_calls.h"

namespace {

// A handle on the subdirectory `name` of `dir_fd`, never through a link;
// -1 when there is none.
int open_subdir(int dir_fd, const std::string& name) {
    return host_calls.openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

void list_below(int dir_fd, const std::string& rel, std::vector<std::string>* out) {
    std::vector<std::string> names;
    if (host_calls.list_dir_at(dir_fd, &names, nullptr) != 0) return;
    for (const std::string& n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        out->push_back(r);
        struct stat st;
        if (host_calls.fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        int sub = open_subdir(dir_fd, n);
        if (sub < 0) continue;
        list_below(sub, r, out);
        host_calls.close(sub);
    }
}

// The DOS name a host name is shown by once tidied; false when DOS
// cannot hold it. A name the program made that is no UTF-8 is taken as
// the CP866 bytes a DOS program writes.
bool dos_form(const std::string& host_name, bool cut, std::string* dos) {
    if (!cut) return dos_name_from_host(host_name, dos);
    bool ok = true;
    std::string name = utf8_to_cp866(host_name, &ok);
    return dos_canonical_name(ok ? name : host_name, dos);
}

bool tidy(int dir_fd, const std::string& rel, const std::set<std::string>& before, bool all_new) {
    std::vector<std::string> names;
    if (host_calls.list_dir_at(dir_fd, &names, nullptr) != 0) return true;
    std::sort(names.begin(), names.end());
    bool ok = true;
    std::map<std::string, std::string> taken;  // DOS name -> host name holding it
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> subdirs;
    // Old entries first: they keep their names.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& n : names) {
            std::string r = rel.empty() ? n : rel + "/" + n;
            bool is_new = all_new || !before.count(r);
            if (is_new != (pass == 1)) continue;
            struct stat st;
            if (host_calls.fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (is_new && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                host_calls.unlinkat(dir_fd, n.c_str(), 0);
                command_log("%s: a link or special file, removed", r.c_str());
                ok = false;
                continue;
            }
            std::string dos;
            if (!dos_form(n, is_new, &dos)) {
                if (is_new) {
                    command_log("%s: no DOS name", r.c_str());
                    ok = false;
                }
                continue;
            }
            auto seen = taken.find(dos);
            if (seen != taken.end()) {
                if (is_new) {
                    command_log("%s and %s: two names that differ only by case", seen->second.c_str(), n.c_str());
                    ok = false;
                }
                continue;
            }
            taken.emplace(dos, n);
            std::string host_name = dos_name_to_host(dos);
            if (is_new && host_name != n) renames.emplace_back(n, host_name);
            if (S_ISDIR(st.st_mode)) subdirs.push_back(is_new ? host_name : n);
        }
    }
    for (const auto& [from, to] : renames) {
        if (host_calls.renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL || host_calls.renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0)) {
            command_log("%s: cannot be renamed to %s", from.c_str(), to.c_str());
            ok = false;
        }
    }
    for (const std::string& sub : subdirs) {
        std::string r = rel.empty() ? sub : rel + "/" + sub;
        int sub_fd = open_subdir(dir_fd, sub);
        if (sub_fd < 0) continue;
        if (!tidy(sub_fd, r, before, all_new || !before.count(r))) ok = false;
        host_calls.close(sub_fd);
    }
    return ok;
}

}  // namespace

std::vector<std::string> command_list_tree(int dir_fd) {
    std::vector<std::string> out;
    list_below(dir_fd, "", &out);
    return out;
}

int command_tidy_tree(int dir_fd, const std::vector<std::string>& before) {
    std::set<std::string> old(before.begin(), before.end());
    return tidy(dir_fd, "", old, false) ? 0 : -1;
}
