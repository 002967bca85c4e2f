// The command processor's built-in copy, as DOS has it: the source is a
// file, a wildcard or a directory (then all its files); hidden and system
// files are passed over; the destination is a directory (the names stay)
// or, for one file, a new name; an existing file is replaced; the copy
// keeps the source's date. A copy that falls short (a full disk, a read
// error, a signal that ends the run) is removed, never left looking like
// the real file. Each file is copied by dos_copy_file; everything goes
// through the DOS layer's resolver. The copy of an archive unpacked where
// it lies (run_command_in_place) reads it whole and writes nothing.
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "shell/command_internal.h"

namespace {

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

// The line of a copy that failed at `failed`.
void log_failure(DosCopyStep failed, const std::string& from, const std::string& to) {
    switch (failed) {
    case DOS_COPY_ONTO_ITSELF: command_log("File cannot be copied onto itself"); break;
    case DOS_COPY_SOURCE: command_log("File not found - %s", from.c_str()); break;
    case DOS_COPY_TARGET:
        command_log(dos_errno == DOS_EACCES ? "Access denied - %s" : "Unable to create destination - %s", to.c_str());
        break;
    case DOS_COPY_READ: command_log("Read error - %s", to.c_str()); break;
    case DOS_COPY_STOPPED: command_log("Copy stopped, the installation is ending - %s", to.c_str()); break;
    case DOS_COPY_DIFFERS: command_log("File is not as the kit's signed list says - %s", from.c_str()); break;
    default:
        command_log(dos_errno == DOS_ENOSPC ? "Insufficient disk space - %s" : "Write error - %s", to.c_str());
        break;
    }
}

// Copies one file. 0, or -1 with the reason logged.
int copy_one(const std::string& from, const std::string& to) {
    DosCopyStep failed = DOS_COPY_DONE;
    // A checked copy keeps what it read, for the program or archive that
    // the copy is run as next.
    // An archive copied to be run goes again, and a tree copied so lies
    // where no receipt names it: neither needs its bytes hashed.
    unsigned keep = DOS_COPY_DATE | DOS_COPY_PROGRAM | DOS_COPY_PRIVATE | DOS_COPY_UNHASHED;
    if (dos_copy_file(from.c_str(), to.c_str(), keep, &failed) == 0) return 0;
    log_failure(failed, from, to);
    return -1;
}

// The copy of the archive unpacked where it lies (run_command_in_place):
// read as the copy reads it, written nowhere. 0, or -1 with the reason
// logged as the copy logs it.
int read_in_place(const std::string& from, const std::string& to) {
    CommandInPlace& p = command_in_place();
    DosCopyStep failed = DOS_COPY_DONE;
    int fd = dos_read_source(from.c_str(), &p.st, &failed);
    if (fd >= 0) {
        host_close_quietly(p.fd);
        p.fd = fd;
        return 0;
    }
    log_failure(failed, from, to);
    return -1;
}

// True for the one file of a copy into the current directory that is the
// archive unpacked where it lies.
bool is_in_place(const std::string& from, const std::string& destination, std::size_t files) {
    const CommandInPlace& p = command_in_place();
    std::string full;
    return p.active && destination.empty() && files == 1 && dos_full_path(from.c_str(), &full) == 0 &&
           full == p.source;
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
    int copied = 0;
    for (const std::string& name : names) {
        std::string to = into_directory ? join(destination, name) : destination;
        std::string from = join(dir, name);
        if ((is_in_place(from, destination, names.size()) ? read_in_place(from, to) : copy_one(from, to)) != 0) {
            command_log("%9d file(s) copied", copied);
            return 1;
        }
        ++copied;
    }
    command_log("%9d file(s) copied", copied);
    return 0;
}
