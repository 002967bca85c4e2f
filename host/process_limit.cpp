// The cgroup is made beside nothing of anyone else's: in the installer's
// own cgroup, of the unified hierarchy where the pids controller is
// enabled for its children, else of the pids controller's own hierarchy.
// Both are found from /proc/self/mountinfo and /proc/self/cgroup.
#include "host/process_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

#include "host/host_calls.h"

namespace {

std::string read_small(const std::string& path) {
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return "";
    std::string text;
    char block[4096];
    ssize_t n;
    while ((n = host_calls.read(fd, block, sizeof block)) > 0 && text.size() < (1u << 20))
        text.append(block, static_cast<std::size_t>(n));
    host_calls.close(fd);
    return text;
}

bool write_small(const std::string& path, const std::string& text) {
    int fd = host_calls.open(path.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = host_calls.write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    host_calls.close(fd);
    return ok;
}

bool has_word(const std::string& list, const std::string& word, char between) {
    std::stringstream in(list);
    std::string w;
    while (std::getline(in, w, between))
        if (w == word) return true;
    return false;
}

// The folders a cgroup of the installer's may be made in, best first.
std::vector<std::string> cgroup_parents() {
    std::string unified, pids;  // where the hierarchies are mounted
    std::stringstream mounts(read_small("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        std::stringstream f(line);
        std::vector<std::string> w;
        for (std::string x; f >> x;) w.push_back(x);
        std::size_t dash = 0;
        while (dash < w.size() && w[dash] != "-") ++dash;
        if (dash + 3 >= w.size() || w.size() < 5) continue;
        if (w[dash + 1] == "cgroup2" && unified.empty()) unified = w[4];
        if (w[dash + 1] == "cgroup" && has_word(w[dash + 3], "pids", ',') && pids.empty()) pids = w[4];
    }
    std::vector<std::string> parents;
    std::stringstream groups(read_small("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (path == "/") path.clear();
        if (controllers.empty() && !unified.empty() &&
            has_word(read_small(unified + path + "/cgroup.subtree_control"), "pids", ' '))
            parents.insert(parents.begin(), unified + path);
        if (has_word(controllers, "pids", ',') && !pids.empty()) parents.push_back(pids + path);
    }
    return parents;
}

// The processes `uid` has now.
long processes_of(uid_t uid) {
    std::vector<std::string> names;
    int proc = host_calls.open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (proc < 0) return 0;
    host_calls.list_dir_at(proc, &names, nullptr);
    host_calls.close(proc);
    long count = 0;
    for (const std::string& n : names) {
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
        // The limit counts processes by their real user, the first of
        // the status line's four.
        std::string status = read_small("/proc/" + n + "/status");
        std::size_t at = status.find("\nUid:");
        if (at == std::string::npos) continue;
        if (std::strtoul(status.c_str() + at + 5, nullptr, 10) == uid) ++count;
    }
    return count;
}

bool make_cgroup(const std::string& name, int allowance, ProcessLimit* out) {
    for (const std::string& parent : cgroup_parents()) {
        std::string dir = parent + "/" + name;
        if (host_calls.mkdirat(AT_FDCWD, dir.c_str(), 0755) != 0) continue;
        if (write_small(dir + "/pids.max", std::to_string(allowance) + "\n")) {
            out->procs_fd = host_calls.open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC, 0);
            if (out->procs_fd >= 0) {
                out->cgroup = dir;
                return true;
            }
        }
        host_calls.unlinkat(AT_FDCWD, dir.c_str(), AT_REMOVEDIR);
    }
    return false;
}

}  // namespace

void process_limit_make(const std::string& name, uid_t uid, int allowance, ProcessLimit* out) {
    *out = ProcessLimit{};
    if (geteuid() == 0 && make_cgroup(name, allowance, out)) return;
    uid_t counted = uid == static_cast<uid_t>(-1) ? getuid() : uid;
    long limit = processes_of(counted) + allowance;
    struct rlimit now {};
    if (getrlimit(RLIMIT_NPROC, &now) == 0 && now.rlim_max != RLIM_INFINITY && static_cast<rlim_t>(limit) > now.rlim_max)
        limit = static_cast<long>(now.rlim_max);
    out->nproc = limit;
}

void process_limit_release(ProcessLimit* limit) {
    host_close_quietly(limit->procs_fd);
    limit->procs_fd = -1;
    // The last processes of an ended sandbox may take a moment to leave
    // it: one still busy is removed at the next release, or with the run's
    // folder at the end, rather than waited for.
    static std::vector<std::string> busy;
    if (!limit->cgroup.empty()) busy.push_back(limit->cgroup);
    limit->cgroup.clear();
    std::vector<std::string> still;
    for (const std::string& dir : busy)
        if (host_calls.unlinkat(AT_FDCWD, dir.c_str(), AT_REMOVEDIR) != 0 && errno == EBUSY) still.push_back(dir);
    busy.swap(still);
}

void process_limit_sweep(const std::string& run_name) {
    for (const std::string& parent : cgroup_parents()) {
        int fd = host_calls.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        std::vector<std::string> names;
        if (host_calls.list_dir_at(fd, &names, nullptr) == 0) {
            for (const std::string& n : names) {
                if (n.compare(0, run_name.size() + 1, run_name + ".") != 0) continue;
                // The last program's last processes may still be leaving:
                // a moment is given them, at the run's end only.
                for (int tries = 0; tries < 50; ++tries) {
                    if (host_calls.unlinkat(fd, n.c_str(), AT_REMOVEDIR) == 0 || errno != EBUSY) break;
                    struct timespec pause = {0, 10 * 1000 * 1000};
                    nanosleep(&pause, nullptr);
                }
            }
        }
        host_calls.close(fd);
    }
}

void process_limit_sweep_gone() {
    const std::string prefix = "zelvo-run.";
    for (const std::string& parent : cgroup_parents()) {
        int fd = host_calls.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        std::vector<std::string> names;
        if (host_calls.list_dir_at(fd, &names, nullptr) == 0) {
            for (const std::string& n : names) {
                if (n.compare(0, prefix.size(), prefix) != 0) continue;
                long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
                // A run that lives may be about to put a program into it.
                if (pid > 0 && host_calls.kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                    host_calls.unlinkat(fd, n.c_str(), AT_REMOVEDIR);
            }
        }
        host_calls.close(fd);
    }
}
