// Writing the data of one archive entry into the new file made for it:
// block by block as libarchive gives it, the holes of a sparse entry as
// zeros, each block counted against the archive's bounds before it is
// written, the entry's time stamp set, and the file taken away again on
// any fault. Which file an entry gets, and the passes over the archive,
// are command_archive.cpp's.
#include "shell/unpack_entry.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/long_work.h"
#include "shell/archive_reader.h"
#include "shell/archive_rules.h"
#include "shell/command_internal.h"

bool unpack_entry_data(archive* a, archive_entry* e, int fd, const std::string& path, const std::string& written,
                       const std::string& archive_name, ArchiveBound* bound, UnpackProgress* unpacked,
                       const struct stat* take_over, bool* taken_over) {
    const char* fault = nullptr;
    std::string outgrown;
    la_int64_t at = 0;
    static const char zeros[4096] = {};
    for (;;) {
        const void* buf;
        size_t size;
        la_int64_t offset;
        if (!long_work_tick({LONG_WORK_UNPACK, unpacked->name, unpacked->done, unpacked->total})) {
            fault = kArchiveStopped;
            break;
        }
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {  // a warning here is a bad checksum
            dos_errno = DOS_EINVDAT;
            fault = archive_read_fault(a);
            break;
        }
        if (offset > at || size > 0) {
            outgrown = archive_bound_take(bound, static_cast<uint64_t>(std::max<la_int64_t>(offset - at, 0)) + size);
            if (!outgrown.empty()) {
                dos_errno = DOS_ENOSPC;
                fault = outgrown.c_str();
                command_note_failed_entry(path);
                break;
            }
        }
        while (at < offset && !fault) {  // a hole of a sparse entry
            std::size_t n = static_cast<std::size_t>(std::min<la_int64_t>(offset - at, sizeof zeros));
            if (dos_write_all(fd, zeros, n) != n) fault = "write error";
            at += static_cast<la_int64_t>(n);
        }
        if (!fault && dos_write_all(fd, static_cast<const char*>(buf), size) != size) {
            dos_fail_host(errno);
            fault = errno == ENOSPC ? "disk full" : "write error";
        }
        if (fault) break;
        at += static_cast<la_int64_t>(size);
        unpacked->done += size;
    }
    if (!fault && archive_entry_mtime_is_set(e)) {
        struct timespec when[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
        host_calls.futimens(fd, when);
    }
    if (!fault && take_over) {
        // The file it replaces gives its host mode while the file is open;
        // where it cannot, the replace tries again and says so.
        int saved = dos_errno;
        *taken_over = dos_take_over_host_mode(fd, take_over) == 0;
        dos_errno = saved;
    }
    if (dos_close_host(fd) != 0 && !fault) {
        dos_fail_host(errno);
        fault = errno == ENOSPC ? "disk full" : "write error";
    }
    if (fault) {
        std::string reason = fault;  // the archive's text lives in the reader
        int saved = dos_errno;
        dos_remove(written.c_str());
        dos_errno = saved;
        command_log("%s: %s not written: %s", archive_name.c_str(), path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

