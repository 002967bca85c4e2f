// The drive table: which host directory stands for which DOS drive (more
// than one for a diskette changer), with a handle kept open on each, the
// current drive, and each drive's current directory; with chdir, getcwd,
// mkdir and rmdir on top of the resolver in dos_paths.cpp, and the way back
// from a host path to its DOS form.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

struct DosDrive {
    std::vector<std::string> dirs;   // canonical host directories; empty: unmapped
    std::vector<int> handles;        // an O_PATH handle on each of them
    std::size_t disk = 0;            // the diskette now in the drive
    std::vector<std::string> cwd;    // current directory, DOS names from the root
};

DosDrive drives[26];
int current_drive = 0;

bool valid_drive(int drive) { return drive >= 0 && drive < 26; }

void forget_drive(DosDrive& d) {
    for (int fd : d.handles) host_calls.close(fd);
    d = DosDrive{};
}

const std::string no_root;
const std::vector<std::string> no_cwd;

// The names of a canonical host path below a root, as DOS names; false
// when one of them is not a DOS name (then *names holds those before it).
bool dos_names_below(const std::string& path, const std::string& root, std::vector<std::string>* names) {
    names->clear();
    std::size_t start = root.size();
    while (start < path.size()) {
        while (start < path.size() && path[start] == '/') ++start;
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end == start) break;
        std::string dos;
        if (!dos_name_from_host(path.substr(start, end - start), &dos)) return false;
        names->push_back(dos);
        start = end;
    }
    return true;
}

// The mapped drive whose root holds a canonical host path most closely
// (the longest root; the lowest letter among equals), or -1.
int drive_holding(const std::string& path) {
    int best = -1;
    for (int d = 0; d < 26; ++d) {
        const std::string& root = dos_drive_root(d);
        if (root.empty() || !dos_host_path_within(path, root)) continue;
        if (best < 0 || root.size() > dos_drive_root(best).size()) best = d;
    }
    return best;
}

}  // namespace

bool dos_host_path_within(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

const std::string& dos_drive_root(int drive) {
    if (!dos_drive_exists(drive)) return no_root;
    return drives[drive].dirs[drives[drive].disk];
}

int dos_drive_handle(int drive) {
    if (!dos_drive_exists(drive)) return -1;
    return drives[drive].handles[drives[drive].disk];
}

const std::vector<std::string>& dos_drive_cwd(int drive) {
    if (!dos_drive_exists(drive)) return no_cwd;
    return drives[drive].cwd;
}

int dos_map_drive(int drive, const std::vector<std::string>& dirs) {
    if (!valid_drive(drive)) return dos_fail(DOS_EINVDRV);
    if (dirs.empty()) return dos_fail(DOS_EINVAL);
    DosDrive d;
    for (const std::string& dir : dirs) {
        std::string real;
        int fd = -1;
        struct stat st;
        if (host_calls.real_path(dir.c_str(), &real))
            fd = host_calls.open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) {
            int saved = errno;
            forget_drive(d);
            return dos_fail_host(saved);
        }
        d.dirs.push_back(real);
        d.handles.push_back(fd);  // forget_drive closes it from here on
        if (host_calls.fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
            forget_drive(d);
            return dos_fail(DOS_ENOPATH);
        }
    }
    forget_drive(drives[drive]);
    drives[drive] = d;
    return 0;
}

void dos_reset_drives() {
    for (DosDrive& d : drives) forget_drive(d);
    dos_dircache_forget_all();
    current_drive = 0;
    dos_reset_free_caps();
}

void dos_set_start_directory() {
    std::string here;
    int drive = -1;
    if (host_calls.current_dir(&here) && host_calls.real_path(here.c_str(), &here)) drive = drive_holding(here);
    if (drive >= 0) {
        // Names that are no DOS names cannot be entered: DOS starts in the
        // deepest directory above them.
        std::vector<std::string> names;
        dos_names_below(here, dos_drive_root(drive), &names);
        current_drive = drive;
        drives[drive].cwd = names;
        return;
    }
    for (int d = 0; d < 26; ++d) {
        if (dos_drive_exists(d)) {
            current_drive = d;
            drives[d].cwd.clear();
            return;
        }
    }
}

bool dos_drive_exists(int drive) { return valid_drive(drive) && !drives[drive].dirs.empty(); }

int dos_get_drive() { return current_drive; }

int dos_set_drive(int drive) {
    if (!dos_drive_exists(drive)) return dos_fail(DOS_EINVDRV);
    current_drive = drive;
    return 0;
}

int dos_swap_diskette(int drive) {
    if (!dos_drive_exists(drive)) return dos_fail(DOS_EINVDRV);
    DosDrive& d = drives[drive];
    d.disk = (d.disk + 1) % d.dirs.size();
    d.cwd.clear();
    return 0;
}

std::string dos_drive_host_dir(int drive) { return dos_drive_root(drive); }

int dos_diskette_in(int drive) { return dos_drive_exists(drive) ? static_cast<int>(drives[drive].disk) : 0; }

int dos_changer_drive() {
    for (int d = 0; d < 26; ++d)
        if (drives[d].dirs.size() > 1) return d;
    return -1;
}

std::vector<std::string> dos_drive_dirs(int drive) {
    return valid_drive(drive) ? drives[drive].dirs : std::vector<std::string>{};
}

int dos_diskette_count(int drive) { return valid_drive(drive) ? static_cast<int>(drives[drive].dirs.size()) : 0; }


int dos_reopen_drives() {
    std::vector<int> opened;
    for (const DosDrive& d : drives) {
        for (const std::string& dir : d.dirs) {
            int fd = host_calls.open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
            if (fd < 0) {
                int saved = errno;
                for (int f : opened) host_calls.close(f);
                return dos_fail_host(saved);
            }
            opened.push_back(fd);
        }
    }
    std::size_t next = 0;
    for (DosDrive& d : drives) {
        for (int& fd : d.handles) {
            host_calls.close(fd);
            fd = opened[next++];
        }
    }
    // What was read below the old handles is of other directories now.
    dos_dircache_forget_all();
    return 0;
}

int dos_host_to_dos_path(const char* host_path, std::string* dos_path) {
    std::string real;
    if (!host_path || !host_calls.real_path(host_path, &real)) return dos_fail(DOS_ENOFILE);
    int drive = drive_holding(real);
    if (drive < 0) return dos_fail(DOS_EINVDRV);
    std::vector<std::string> names;
    if (!dos_names_below(real, dos_drive_root(drive), &names)) return dos_fail(DOS_ENOFILE);
    std::string s(1, static_cast<char>('A' + drive));
    s += ":\\";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += '\\';
        s += names[i];
    }
    *dos_path = s;
    return 0;
}

int dos_host_path_as_dos(const std::string& host_path, std::string* dos_path) {
    int best = -1;
    std::string root;
    for (int d = 0; d < 26; ++d)
        for (const std::string& dir : drives[d].dirs)
            if (dos_host_path_within(host_path, dir) && (best < 0 || dir.size() > root.size())) {
                best = d;
                root = dir;
            }
    if (best < 0) return dos_fail(DOS_EINVDRV);
    std::string s(1, static_cast<char>('A' + best));
    s += ":\\";
    std::size_t start = root == "/" ? 1 : root.size();
    bool first = true;
    while (start < host_path.size()) {
        while (start < host_path.size() && host_path[start] == '/') ++start;
        std::size_t end = host_path.find('/', start);
        if (end == std::string::npos) end = host_path.size();
        if (end == start) break;
        std::string host = host_path.substr(start, end - start), dos;
        if (!first) s += '\\';
        s += dos_name_from_host(host, &dos) ? dos : host;
        first = false;
        start = end;
    }
    *dos_path = s;
    return 0;
}

int dos_chdir(const char* path) {
    if (!path || !*path) return dos_fail(DOS_ENOPATH);
    DosPathParts parts;
    DosWalk walk;
    if (dos_walk_directory(path, &parts, &walk) != 0) return -1;
    drives[parts.drive].cwd = parts.names;
    return 0;
}

int dos_getcwd(int drive, char* buf, std::size_t size) {
    if (!dos_drive_exists(drive)) return dos_fail(DOS_EINVDRV);
    std::string s;
    for (const std::string& n : drives[drive].cwd) {
        s += '\\';
        s += n;
    }
    if (s.empty()) s.push_back('\\');
    if (!buf || s.size() + 1 > size) return dos_fail(DOS_EINVAL);
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return 0;
}

int dos_mkdir(const char* path) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_CREATE, &walk, true) != 0) return -1;
    if (walk.exists) return dos_fail(DOS_EACCES);
    if (journal_note_one(DOS_CHANGE_MAKE_DIR, walk) != DOS_JOURNAL_GO) return -1;
    if (host_calls.mkdirat(walk.dir_fd, walk.leaf.c_str(), 0777) != 0) return dos_fail_host(errno);
    journal_made(walk, -1);
    dos_dircache_added(walk);
    dos_note(DOS_NOTE_DIR_MADE, path, "", -1);
    return 0;
}

int dos_rmdir(const char* path) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    if (parts.names.empty()) return dos_fail(DOS_EACCES);  // the root
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk, true) != 0) {
        if (dos_errno == DOS_ENOFILE) dos_errno = DOS_ENOPATH;
        return -1;
    }
    if (!S_ISDIR(walk.st.st_mode)) return dos_fail(DOS_ENOPATH);
    const std::vector<std::string>& cwd = drives[parts.drive].cwd;
    if (cwd.size() >= parts.names.size() &&
        std::equal(parts.names.begin(), parts.names.end(), cwd.begin()))
        return dos_fail(DOS_ECURDIR);
    if (walk.link) return dos_fail(DOS_EACCES);  // a link, not a directory of its own
    if (journal_note_one(DOS_CHANGE_REMOVE_DIR, walk) != DOS_JOURNAL_GO) return -1;
    // AT_REMOVEDIR never follows a link put there meanwhile: it fails.
    if (host_calls.unlinkat(walk.dir_fd, walk.leaf.c_str(), AT_REMOVEDIR) != 0) return dos_fail_host(errno);
    dos_dircache_removed(walk);
    dos_note(DOS_NOTE_DIR_REMOVED, path, "", -1);
    return 0;
}
