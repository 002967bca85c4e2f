// The command processor's built-in copy, as DOS has it: the source is a
// file, a wildcard or a directory (then all its files); hidden and system
// files are passed over; the destination is a directory (the names stay)
// or, for one file, a new name; an existing file is replaced; the copy
// keeps the source's date. A copy that falls short (a full disk, a read
// error, a signal that ends the run) is removed, never left looking like
// the real file. Everything goes through the DOS layer's resolver.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/command_internal.h"
#include "platform/dos_internal.h"
#include "platform/host_calls.h"
#include "platform/long_work.h"

namespace {

constexpr std::size_t kCopyBuffer = 65536;

bool names_directory(const std::string& path) {
    if (path.empty()) return true;
    char last = path.back();
    if (last == '\\' || last == '/' || (path.size() == 2 && path[1] == ':')) return true;
    unsigned attr = 0;
    return dos_get_attr(path.c_str(), &attr) == 0 && (attr & DOS_A_SUBDIR);
}

// "DIR" + "\" + name, with no doubled backslash and "X:" kept as it is.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    if (last == '\\' || last == '/' || last == ':') return dir + name;
    return dir + "\\" + name;
}

void close_quietly(int fd) {
    int saved = errno;
    host_calls.close(fd);
    errno = saved;
}

ssize_t read_some(int fd, char* buf, std::size_t n) {
    for (;;) {
        ssize_t got = host_calls.read(fd, buf, n);
        if (got >= 0 || errno != EINTR || dos_pending_signal()) return got;
    }
}

// Copies one file. 0, or -1 with the reason logged.
int copy_one(const std::string& from, const std::string& to, std::vector<char>& buffer) {
    std::string a, b;
    if (dos_full_path(from.c_str(), &a) == 0 && dos_full_path(to.c_str(), &b) == 0 && a == b) {
        command_log("File cannot be copied onto itself");
        return -1;
    }
    DosOpenMode rd, wr;
    dos_parse_mode("rb", &rd);
    dos_parse_mode("wb", &wr);
    int in = dos_open_host(from.c_str(), rd);
    if (in < 0) {
        command_log("File not found - %s", from.c_str());
        return -1;
    }
    struct stat st {};
    host_calls.fstat(in, &st);
    int out = dos_open_host(to.c_str(), wr);
    if (out < 0) {
        int saved = dos_errno;
        close_quietly(in);
        dos_errno = saved;
        command_log(dos_errno == DOS_EACCES ? "Access denied - %s" : "Unable to create destination - %s", to.c_str());
        return -1;
    }
    const char* fault = nullptr;
    uint64_t copied = 0;
    for (;;) {
        // Between blocks: the run shows that it lives, and a signal that
        // ends it stops the copy.
        if (!long_work_tick({LONG_WORK_COPY, from.c_str(), copied, static_cast<uint64_t>(st.st_size)})) {
            dos_errno = DOS_EINVFNC;
            fault = "Copy stopped, the installation is ending";
            break;
        }
        ssize_t got = read_some(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            dos_fail_host(errno);
            fault = "Read error";
            break;
        }
        if (dos_write_all(out, buffer.data(), static_cast<std::size_t>(got)) != static_cast<std::size_t>(got)) {
            dos_fail_host(errno);
            fault = errno == ENOSPC ? "Insufficient disk space" : "Write error";
            break;
        }
        copied += static_cast<uint64_t>(got);
    }
    if (!fault) {
        struct timespec when[2] = {st.st_atim, st.st_mtim};
        host_calls.futimens(out, when);
        // Not a DOS attribute: a program stays a program when copied.
        if (st.st_mode & 0111) {
            struct stat now {};
            if (host_calls.fstat(out, &now) == 0) host_calls.fchmod(out, (now.st_mode & 07777) | (st.st_mode & 0111));
        }
    }
    close_quietly(in);
    if (dos_close_host(out) != 0 && !fault) {
        dos_fail_host(errno);
        fault = errno == ENOSPC ? "Insufficient disk space" : "Write error";
    }
    if (fault) {
        int saved = dos_errno;
        dos_remove(to.c_str());
        dos_errno = saved;
        command_log("%s - %s", fault, to.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int command_copy(const std::string& source, const std::string& destination) {
    std::string mask = source, dir;
    if (names_directory(source)) {
        mask = join(source, "*.*");
        dir = source;
    } else {
        std::size_t cut = source.find_last_of("\\/");
        if (cut != std::string::npos)
            dir = source.substr(0, cut + 1);
        else if (source.size() >= 2 && source[1] == ':')
            dir = source.substr(0, 2);
    }
    std::vector<std::string> names;
    DosFind find;
    if (dos_findfirst(mask.c_str(), &find, DOS_A_NORMAL) == 0) {
        do names.push_back(find.name);
        while (dos_findnext(&find) == 0);
    }
    if (names.empty()) {
        dos_errno = DOS_ENOFILE;
        command_log("File not found - %s", source.c_str());
        command_log("%9d file(s) copied", 0);
        return 1;
    }
    bool into_directory = names_directory(destination);
    if (!into_directory && names.size() > 1) {
        command_log("Cannot copy several files onto one - %s", destination.c_str());
        command_log("%9d file(s) copied", 0);
        return 1;
    }
    std::vector<char> buffer(kCopyBuffer);
    int copied = 0;
    for (const std::string& name : names) {
        std::string to = into_directory ? join(destination, name) : destination;
        if (copy_one(join(dir, name), to, buffer) != 0) {
            command_log("%9d file(s) copied", copied);
            return 1;
        }
        ++copied;
    }
    command_log("%9d file(s) copied", copied);
    return 0;
}
