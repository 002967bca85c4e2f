// Archives the command processor extracts itself: whatever libarchive
// reads among the formats a distribution may carry (ZIP, also behind a
// self-extractor stub of any kind, LHA/LZH, also behind an "MZ" stub, and
// tar, cpio, 7-Zip, CAB, RAR, maybe compressed). libarchive only reads;
// every entry is written through the DOS layer's resolver. The archive is
// read twice: first every entry is checked (an absolute name, "..", a
// drive, a link or a special file refuses the whole archive before
// anything is written), then the entries are written. The library is
// loaded when the first archive is met (archive_library.cpp); without it
// every archive fails with a line that says so.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/archive_library.h"
#include "platform/command_internal.h"
#include "platform/cp866.h"
#include "platform/dos_internal.h"
#include "platform/host_calls.h"

namespace {

constexpr std::size_t kReadBlock = 65536;
// Longer than any path DOS can hold below a directory; an entry deeper
// than that is no archive made for DOS (and every level costs a walk).
constexpr std::size_t kMaxEntryPath = 127;

const char* reason(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "cannot be read";
}

struct Source {
    int fd;
    std::vector<char> block;
};

la_ssize_t read_block(archive* a, void* data, const void** buf) {
    Source* s = static_cast<Source*>(data);
    for (;;) {
        ssize_t n = host_calls.read(s->fd, s->block.data(), s->block.size());
        if (n >= 0) {
            *buf = s->block.data();
            return n;
        }
        if (errno != EINTR) {
            archive_set_error(a, errno, "read error");
            return -1;
        }
    }
}

la_int64_t seek_to(archive*, void* data, la_int64_t offset, int whence) {
    off_t at = host_calls.lseek(static_cast<Source*>(data)->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

la_int64_t skip_over(archive*, void* data, la_int64_t request) {
    return host_calls.lseek(static_cast<Source*>(data)->fd, static_cast<off_t>(request), SEEK_CUR) < 0 ? 0 : request;
}

struct Reader {
    archive* a = nullptr;
    ~Reader() {
        if (a) archive_read_free(a);
    }
};

// Opens a reader on the archive from its first byte. False when libarchive
// knows no format for it.
bool open_reader(Reader* r, Source* s) {
    if (host_calls.lseek(s->fd, 0, SEEK_SET) < 0) return false;
    r->a = archive_read_new();
    archive* a = r->a;
    // Only built-in readers: nothing that names other files or programs.
    archive_read_support_format_zip_seekable(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_compress(a);
    archive_read_set_read_callback(a, read_block);
    archive_read_set_seek_callback(a, seek_to);
    archive_read_set_skip_callback(a, skip_over);
    archive_read_set_callback_data(a, s);
    return archive_read_open1(a) == ARCHIVE_OK;
}

// An entry's name as CP866 bytes. An archive made under DOS holds them
// so; one made on Linux holds UTF-8 (flagged or not). The name's own bytes
// are taken, whatever the locale: UTF-8 when they are UTF-8 that CP866 can
// hold (CP866 Cyrillic almost never is), else CP866 as they stand.
std::string name_bytes(archive_entry* e) {
    const char* bytes = archive_entry_pathname(e);
    std::string raw = bytes ? bytes : "";
    if (!bytes)
        if (const char* utf8 = archive_entry_pathname_utf8(e)) raw = utf8;
    bool high = false;
    for (unsigned char c : raw) high = high || c >= 0x80;
    if (!high) return raw;
    bool ok = true;
    std::string converted = utf8_to_cp866(raw, &ok);
    return ok ? converted : raw;
}

// The DOS names along an entry's path, or the reason it may not be
// written. An empty list is the directory itself ("./").
const char* entry_place(archive_entry* e, std::vector<std::string>* names, std::string* shown) {
    names->clear();
    std::string raw = name_bytes(e);
    *shown = raw;
    if (archive_entry_hardlink(e) || archive_entry_symlink(e) || archive_entry_filetype(e) == AE_IFLNK)
        return "a link";
    mode_t type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR) return "not a plain file";
    if (raw.empty()) return "an empty name";
    if (raw[0] == '/' || raw[0] == '\\') return "an absolute name";
    std::string cur;
    std::vector<std::string> parts;
    for (char c : raw + "/") {
        if (c != '/' && c != '\\') {
            cur += c;
            continue;
        }
        if (!cur.empty()) parts.push_back(cur);
        cur.clear();
    }
    std::size_t length = 0;
    for (const std::string& p : parts) {
        if (p.find(':') != std::string::npos) return "a name with a drive";
        if (p == "..") return "a name that climbs with ..";
        if (p == ".") continue;
        std::string dos;
        if (!dos_canonical_name(p, &dos)) return "not a DOS name";
        length += (names->empty() ? 0 : 1) + dos.size();
        names->push_back(dos);
    }
    if (length > kMaxEntryPath) return "a name too long for DOS";
    return nullptr;
}

std::string joined(const std::vector<std::string>& names, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += '\\';
        s += names[i];
    }
    return s;
}

// Makes the directories of the first `count` names; false with the reason
// logged.
bool make_directories(const std::vector<std::string>& names, std::size_t count, const std::string& archive_name) {
    for (std::size_t i = 1; i <= count; ++i) {
        std::string dir = joined(names, i);
        unsigned attr = 0;
        if (dos_get_attr(dir.c_str(), &attr) == 0) {
            if (attr & DOS_A_SUBDIR) continue;
            command_log("%s: %s is a file, not a directory", archive_name.c_str(), dir.c_str());
            return false;
        }
        if (dos_mkdir(dir.c_str()) != 0) {
            command_log("%s: cannot make the directory %s", archive_name.c_str(), dir.c_str());
            return false;
        }
    }
    return true;
}

// Writes the data of the current entry to a new or truncated file; on
// any failure the file is removed again. False with the reason logged.
bool write_entry(archive* a, archive_entry* e, const std::string& path, const std::string& archive_name) {
    DosOpenMode wr;
    dos_parse_mode("wb", &wr);
    int fd = dos_open_host(path.c_str(), wr);
    if (fd < 0) {
        command_log("%s: cannot write %s (%s)", archive_name.c_str(), path.c_str(),
                    dos_errno == DOS_EACCES ? "access denied" : "cannot create");
        return false;
    }
    const char* fault = nullptr;
    la_int64_t at = 0;
    static const char zeros[4096] = {};
    for (;;) {
        const void* buf;
        size_t size;
        la_int64_t offset;
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {  // a warning here is a bad checksum
            dos_errno = DOS_EINVDAT;
            fault = reason(a);
            break;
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
    }
    if (!fault && archive_entry_mtime_is_set(e)) {
        struct timespec when[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
        host_calls.futimens(fd, when);
    }
    if (host_calls.close(fd) != 0 && !fault) {
        dos_fail_host(errno);
        fault = errno == ENOSPC ? "disk full" : "write error";
    }
    if (fault) {
        std::string reason = fault;  // the archive's text lives in the reader
        int saved = dos_errno;
        dos_remove(path.c_str());
        dos_errno = saved;
        command_log("%s: %s not written: %s", archive_name.c_str(), path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

// An entry's DOS path as met so far: a file or a directory, and the
// entry's name as stored.
struct Taken {
    bool directory;
    std::string shown;
};

// Two entries that land on one DOS name (cut to 8.3, upper-cased), or a
// file where a directory is (named, or implied by an entry below it),
// would lose one of them while the extraction passed for whole. The
// stored name of the entry met first, or null; the entry's own path is
// recorded (only that: memory stays in proportion to the archive).
const std::string* meets_another(const std::vector<std::string>& names, bool directory, const std::string& shown,
                                 std::map<std::string, Taken>* taken) {
    if (names.empty()) return nullptr;
    for (std::size_t i = 1; i < names.size(); ++i) {
        auto above = taken->find(joined(names, i));
        if (above != taken->end() && !above->second.directory) return &above->second.shown;
    }
    std::string path = joined(names, names.size());
    auto same = taken->find(path);
    if (same != taken->end()) {
        if (!same->second.directory || !directory) return &same->second.shown;
        return nullptr;
    }
    if (!directory) {
        auto below = taken->lower_bound(path + '\\');
        if (below != taken->end() && below->first.compare(0, path.size() + 1, path + '\\') == 0)
            return &below->second.shown;
    }
    taken->emplace(path, Taken{directory, shown});
    return nullptr;
}

// True when `path` is the very file the archive is read from.
bool is_the_archive(const std::string& path, int archive_fd) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int fd = dos_open_host(path.c_str(), rd);
    if (fd < 0) return false;
    struct stat a {}, b {};
    bool same = host_calls.fstat(fd, &a) == 0 && host_calls.fstat(archive_fd, &b) == 0 && a.st_dev == b.st_dev &&
                a.st_ino == b.st_ino;
    host_calls.close(fd);
    return same;
}

}  // namespace

int command_extract(int fd, const std::string& name, bool replace) {
    std::string missing;
    if (!archive_library_ready(&missing)) {
        dos_errno = DOS_ENOEXEC;
        command_log("%s: no archive can be unpacked here: %s", name.c_str(), missing.c_str());
        return 2;
    }
    Source source{fd, std::vector<char>(kReadBlock)};
    std::vector<std::string> names;
    std::string shown;
    archive_entry* e;
    std::map<std::string, Taken> taken;
    {
        Reader check;
        if (!open_reader(&check, &source)) return 1;
        for (;;) {
            int r = archive_read_next_header(check.a, &e);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                dos_errno = DOS_EINVDAT;
                command_log("%s: damaged archive: %s", name.c_str(), reason(check.a));
                return 2;
            }
            if (const char* why = entry_place(e, &names, &shown)) {
                dos_errno = DOS_EACCES;
                command_log("%s: refused, entry %s is %s", name.c_str(), shown.c_str(), why);
                return 2;
            }
            if (const std::string* other = meets_another(names, archive_entry_filetype(e) == AE_IFDIR, shown, &taken)) {
                dos_errno = DOS_EACCES;
                command_log("%s: refused, entries %s and %s meet on one DOS name", name.c_str(), other->c_str(),
                            shown.c_str());
                return 2;
            }
        }
    }
    Reader reader;
    if (!open_reader(&reader, &source)) {
        command_log("%s: cannot be read again", name.c_str());
        return 2;
    }
    for (;;) {
        int r = archive_read_next_header(reader.a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            dos_errno = DOS_EINVDAT;
            command_log("%s: damaged archive: %s", name.c_str(), reason(reader.a));
            return 2;
        }
        if (entry_place(e, &names, &shown) || names.empty()) continue;
        bool is_dir = archive_entry_filetype(e) == AE_IFDIR;
        if (!make_directories(names, is_dir ? names.size() : names.size() - 1, name)) return 2;
        if (is_dir) continue;
        std::string path = joined(names, names.size());
        unsigned attr = 0;
        if (dos_get_attr(path.c_str(), &attr) == 0) {
            if (attr & DOS_A_SUBDIR) {
                command_log("%s: %s is a directory", name.c_str(), path.c_str());
                return 2;
            }
            if (!replace) {
                command_log("  kept: %s", path.c_str());
                continue;
            }
            if (is_the_archive(path, fd)) {
                dos_errno = DOS_EACCES;
                command_log("%s: %s is the archive itself and cannot be replaced", name.c_str(), path.c_str());
                return 2;
            }
        }
        if (!write_entry(reader.a, e, path, name)) return 2;
        command_log("  extracted: %s", path.c_str());
    }
    return 0;
}
