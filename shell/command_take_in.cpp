// What a started program made in its scratch directory, moved into the
// current DOS directory as DOS files, once the program and everything it
// started are gone. Only regular files and directories are taken; a link,
// a FIFO, a socket or a device refuses the whole output before anything is
// moved, as do two names that differ only by case, a name DOS cannot
// hold, a DOS device's name or one of the installer's own, and files that
// say they are more than the drive's free space (a sparse file counts at
// its whole size). Names are made DOS names (upper case, cut to 8.3). Each file is
// written anew through the DOS layer, under a name of its own beside its
// place and then renamed, so that it gets the DOS layer's owner and mode
// and no extended attribute but the DOS attributes; an existing file is
// kept or replaced as the answer letter says. Making the scratch directory
// is command_scratch.cpp's.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/long_work.h"
#include "shell/archive_rules.h"
#include "shell/command_internal.h"
#include "text/cp866.h"

namespace {

// Longer than any path DOS can hold below a directory.
constexpr std::size_t kMaxPath = 127;
// The name a file is written under before it takes its own.
constexpr const char* kPartial = "~INSTMP.$$$";

struct Made {
    std::string host;  // path below the scratch directory, '/' between names
    std::string dos;   // DOS path below the current directory, '\' between names
    bool directory;
    uint64_t size;     // a file's size as it says (a sparse file's whole size)
};

// The DOS name a host name is taken in by; false when DOS cannot hold it.
// A name that is no UTF-8 is taken as the CP866 bytes a DOS program writes.
bool dos_form(const std::string& host_name, std::string* dos) {
    bool ok = true;
    std::string name = utf8_to_cp866(host_name, &ok);
    return dos_canonical_name(ok ? name : host_name, dos);
}

// Everything below `dir_fd` in the order it is to be made (a directory
// before what it holds), or false with the reason logged and, for an
// entry that is no DOS file, its name in *refused.
bool list_made(int dir_fd, const std::string& host, const std::string& dos, const std::vector<std::string>& skip,
               std::vector<Made>* out, std::string* refused) {
    std::vector<std::string> names;
    if (host_calls.list_dir_at(dir_fd, &names, nullptr) != 0) {
        command_log("%s: cannot be read", host.empty() ? "." : host.c_str());
        return false;
    }
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> taken;  // DOS name -> host name
    for (const std::string& n : names) {
        if (host.empty() && std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
        std::string h = host.empty() ? n : host + "/" + n;
        struct stat st;
        if (host_calls.fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            command_log("%s: cannot be read", h.c_str());
            return false;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            const char* kind = S_ISLNK(st.st_mode)    ? "a link"
                               : S_ISFIFO(st.st_mode) ? "a FIFO"
                               : S_ISSOCK(st.st_mode) ? "a socket"
                                                      : "a device";
            command_log("%s: %s, no DOS file", h.c_str(), kind);
            *refused = h;
            return false;
        }
        std::string name;
        if (!dos_form(n, &name)) {
            command_log("%s: no DOS name", h.c_str());
            return false;
        }
        if (const char* reserved = archive_reserved_name(name)) {
            command_log("%s: %s, no DOS file", h.c_str(), reserved);
            *refused = h;
            return false;
        }
        auto seen = taken.find(name);
        if (seen != taken.end()) {
            command_log("%s and %s: two names that differ only by case", seen->second.c_str(), n.c_str());
            return false;
        }
        taken.emplace(name, n);
        std::string d = dos.empty() ? name : dos + "\\" + name;
        if (d.size() > kMaxPath) {
            command_log("%s: a name too long for DOS", h.c_str());
            return false;
        }
        out->push_back(Made{h, d, S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size)});
        if (!S_ISDIR(st.st_mode)) continue;
        // The program made it, and may have closed it to its owner.
        if ((st.st_mode & 0700) != 0700) host_calls.fchmodat(dir_fd, n.c_str(), 0700);
        int sub = host_calls.openat(dir_fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (sub < 0) {
            command_log("%s: cannot be read", h.c_str());
            return false;
        }
        bool ok = list_made(sub, h, d, skip, out, refused);
        host_calls.close(sub);
        if (!ok) return false;
    }
    return true;
}

// The DOS path of the partial file beside `path`.
std::string partial_beside(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? kPartial : path.substr(0, slash + 1) + kPartial;
}

// Writes the scratch file `from` (open, its data in `st`) as the DOS file
// `path`, replacing the one there when `exists`. False with the reason
// logged; nothing half written is left.
bool write_in(int from, const struct stat& st, const std::string& path, bool exists, const std::string& program) {
    std::string partial = partial_beside(path);
    if (partial == path) partial.back() = '_';  // the program's own file of that name
    unsigned attr = 0;
    if (dos_get_attr(partial.c_str(), &attr) == 0) dos_remove(partial.c_str());  // left by a run that was cut off
    DosOpenMode wr;
    dos_parse_mode("wb", &wr);
    int fd = dos_open_host(partial.c_str(), wr);
    if (fd < 0) {
        command_log("%s: cannot write %s (%s)", program.c_str(), path.c_str(),
                    dos_errno == DOS_EACCES ? "access denied" : "cannot create");
        return false;
    }
    const char* fault = nullptr;
    switch (dos_copy_bytes(from, fd, st.st_size, path.c_str())) {
    case DOS_COPY_DONE: break;
    case DOS_COPY_READ: fault = "read error"; break;
    case DOS_COPY_STOPPED: fault = "stopped, the installation is ending"; break;
    default: fault = dos_errno == DOS_ENOSPC ? "disk full" : "write error"; break;
    }
    if (!fault) {
        struct timespec when[2] = {st.st_mtim, st.st_mtim};
        host_calls.futimens(fd, when);
    }
    if (dos_close_host(fd) != 0 && !fault) {
        dos_fail_host(errno);
        fault = errno == ENOSPC ? "disk full" : "write error";
    }
    if (!fault && (exists ? dos_replace(partial.c_str(), path.c_str()) : dos_rename(partial.c_str(), path.c_str())) != 0)
        fault = exists ? "cannot replace it" : "cannot rename it";
    if (fault) {
        int saved = dos_errno;
        dos_remove(partial.c_str());
        dos_errno = saved;
        command_log("%s: %s not written: %s", program.c_str(), path.c_str(), fault);
        return false;
    }
    return true;
}

// The DOS attributes a scratch entry carries (read-only, and what
// user.DOSATTRIB holds), to give the entry taken in.
unsigned carried_attributes(int fd, const struct stat& st) {
    unsigned keep = DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_ARCH;
    if (!S_ISDIR(st.st_mode)) keep |= DOS_A_RDONLY;  // a read-only directory would take nothing more
    return dos_host_attr(fd, st) & keep;
}

// True when what will be written fits in the current drive's free space
// as DOS reports it (--drive-free included): each file at the size it
// says, which a sparse file does not take on the scratch's disk but will
// on the drive. Else false, logged.
bool fits(const std::vector<Made>& made, bool replace, const std::string& program) {
    uint64_t total = 0;
    for (const Made& m : made) {
        unsigned attr = 0;
        if (!m.directory && (replace || dos_get_attr(m.dos.c_str(), &attr) != 0)) total += m.size;
    }
    DosDiskFree f;
    if (dos_get_disk_free(dos_get_drive(), &f) != 0) return true;
    uint64_t room = static_cast<uint64_t>(f.avail_clusters) * f.sectors_per_cluster * f.bytes_per_sector;
    if (total <= room) return true;
    dos_errno = DOS_ENOSPC;
    command_log("%s: what it made, %" PRIu64 " bytes, is more than the drive's free space, %" PRIu64 " bytes",
                program.c_str(), total, room);
    return false;
}

}  // namespace

int command_take_in(int work_fd, const std::vector<std::string>& own, bool replace, const std::string& program,
                    std::string* refused) {
    std::vector<Made> made;
    if (!list_made(work_fd, "", "", own, &made, refused)) {
        dos_errno = DOS_EACCES;
        return 1;
    }
    if (!fits(made, replace, program)) return 1;
    for (const Made& m : made) {
        // A file the unpack may not write is not there for it.
        if (command_filtering() && !m.directory && !command_wants(m.dos)) continue;
        if (host_pending_signal()) {
            command_log("%s: stopped, the installation is ending", program.c_str());
            return 1;
        }
        int from = dos_open_beneath(work_fd, m.host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | (m.directory ? O_DIRECTORY : 0));
        struct stat st;
        if (from < 0 || host_calls.fstat(from, &st) != 0) {
            if (from >= 0) host_calls.close(from);
            command_log("%s: %s cannot be read", program.c_str(), m.host.c_str());
            return 1;
        }
        unsigned attr = 0;
        bool exists = dos_get_attr(m.dos.c_str(), &attr) == 0;
        bool ok = true;
        bool written = false;
        if (m.directory) {
            if (exists && !(attr & DOS_A_SUBDIR)) {
                command_log("%s: %s is a file, not a directory", program.c_str(), m.dos.c_str());
                ok = false;
            } else if (!exists && dos_mkdir(m.dos.c_str()) != 0) {
                command_log("%s: cannot make the directory %s", program.c_str(), m.dos.c_str());
                ok = false;
            }
            written = ok && !exists;
        } else if (exists && (attr & DOS_A_SUBDIR)) {
            command_log("%s: %s is a directory", program.c_str(), m.dos.c_str());
            ok = false;
        } else if (exists && !replace) {
            command_log("  kept: %s", m.dos.c_str());
            command_note_entry(m.dos, true);
        } else {
            ok = write_in(from, st, m.dos, exists, program);
            if (ok) command_log("  extracted: %s", m.dos.c_str());
            if (ok) command_note_entry(m.dos, false);
            written = ok;
        }
        unsigned carried = written ? carried_attributes(from, st) : 0;
        host_calls.close(from);
        if (!ok) return 1;
        if (carried && dos_set_attr(m.dos.c_str(), carried) != 0) {
            command_log("%s: the attributes of %s cannot be set", program.c_str(), m.dos.c_str());
            return 1;
        }
    }
    return 0;
}
