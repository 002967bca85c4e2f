// Files as the DOS C library has them: text mode (LF written as CR LF,
// CR LF read as LF, Ctrl-Z ending a text file), binary mode, positions in
// bytes of the file, and the list of open files that fatal_exit closes;
// with the printf into a string that standard output formats with too.
// Reading the fopen mode and opening the host file are dos_open.cpp's;
// delete and rename dos_rename.cpp's; standard output, which becomes the
// log, is dos_stdout.cpp's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "text/text_format.h"

struct DosFile {
    int fd = -1;
    DosOpenMode mode;
    bool eof = false;
    bool error = false;
    bool written = false;                // stamped with the frozen clock at close
    std::vector<unsigned char> rbuf;     // bytes read ahead of the position
    std::size_t rpos = 0, rlen = 0;
    std::string wbuf;                    // bytes of dos_fputc not yet written
};

namespace {

const std::size_t read_chunk = 16384;
const std::size_t write_chunk = 4096;

std::vector<DosFile*> open_files;

std::size_t unread(const DosFile* f) { return f->rlen - f->rpos; }

int flush_writes(DosFile* f) {
    if (f->wbuf.empty()) return 0;
    std::size_t n = dos_write_all(f->fd, f->wbuf.data(), f->wbuf.size());
    bool ok = n == f->wbuf.size();
    int saved = errno;
    f->wbuf.clear();
    f->written = true;
    if (ok) return 0;
    f->error = true;
    return dos_fail_host(saved);
}

// Gives back the bytes read ahead, so that the host position is the
// file's position again.
void drop_read_ahead(DosFile* f) {
    if (unread(f)) {
        host_calls.lseek(f->fd, -static_cast<off_t>(unread(f)), SEEK_CUR);
        dos_written_moved(f->fd, -1);
    }
    f->rpos = f->rlen = 0;
}

bool prepare_read(DosFile* f) {
    if (!f->mode.read) {
        f->error = true;
        dos_fail(DOS_EBADF);
        return false;
    }
    return flush_writes(f) == 0;
}

bool prepare_write(DosFile* f) {
    if (!f->mode.write) {
        f->error = true;
        dos_fail(DOS_EBADF);
        return false;
    }
    drop_read_ahead(f);
    return true;
}

// A read that a signal interrupts is tried again only when no signal
// that ends the run is waiting: that one fails the call.
ssize_t read_some(int fd, void* buf, std::size_t size) {
    for (;;) {
        ssize_t n = host_calls.read(fd, buf, size);
        if (n > 0) dos_written_moved(fd, -1);  // a file being written and read back
        if (n >= 0 || errno != EINTR || host_pending_signal()) return n;
    }
}

// Makes at least one byte ready; false at the end of the file or on error.
bool fill(DosFile* f) {
    if (unread(f)) return true;
    if (f->rbuf.size() < read_chunk) f->rbuf.resize(read_chunk);
    ssize_t n = read_some(f->fd, f->rbuf.data(), f->rbuf.size());
    f->rpos = 0;
    f->rlen = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n > 0) return true;
    if (n == 0) {
        f->eof = true;
    } else {
        f->error = true;
        dos_fail_host(errno);
    }
    return false;
}

int raw_getc(DosFile* f) { return fill(f) ? f->rbuf[f->rpos++] : EOF; }

int text_getc(DosFile* f) {
    int c = raw_getc(f);
    if (c == 0x1A) {  // Ctrl-Z ends a text file; the position stays on it
        f->rpos--;
        f->eof = true;
        return EOF;
    }
    if (c != '\r') return c;
    bool was_eof = f->eof;
    if (fill(f) && f->rbuf[f->rpos] == '\n') {
        f->rpos++;
        return '\n';
    }
    f->eof = was_eof;
    return '\r';
}

int get_char(DosFile* f) { return f->mode.text ? text_getc(f) : raw_getc(f); }

// Writes user bytes (text mode: LF as CR LF); the number of user bytes
// that reached the file.
std::size_t put_bytes(DosFile* f, const char* data, std::size_t length) {
    if (flush_writes(f) != 0) return 0;
    f->written = true;
    if (!f->mode.text) {
        std::size_t n = dos_write_all(f->fd, data, length);
        if (n < length) {
            f->error = true;
            dos_fail_host(errno);
        }
        return n;
    }
    std::string raw;
    raw.reserve(length + length / 8);
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') raw += '\r';
        raw += data[i];
    }
    std::size_t n = dos_write_all(f->fd, raw.data(), raw.size());
    if (n == raw.size()) return length;
    f->error = true;
    dos_fail_host(errno);
    std::size_t done = 0, bytes = 0;
    while (done < length) {
        bytes += data[done] == '\n' ? 2 : 1;
        if (bytes > n) break;
        ++done;
    }
    return done;
}

}  // namespace

std::size_t dos_write_all(int fd, const char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = host_calls.write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR && !host_pending_signal()) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    dos_written_bytes(fd, data, done);
    return done;
}

DosFile* dos_fopen(const char* path, const char* mode) {
    DosOpenMode m;
    if (!dos_parse_mode(mode, &m)) {
        dos_fail(DOS_EINVAL);
        return nullptr;
    }
    int fd = dos_open_host(path, m);
    if (fd < 0) return nullptr;
    DosFile* f = new DosFile;
    f->fd = fd;
    f->mode = m;
    f->written = (m.flags & (O_TRUNC | O_EXCL)) != 0;
    open_files.push_back(f);
    return f;
}

int dos_fclose(DosFile* f) {
    if (!f) return dos_fail(DOS_EBADF);
    auto it = std::find(open_files.begin(), open_files.end(), f);
    if (it == open_files.end()) return dos_fail(DOS_EBADF);
    open_files.erase(it);
    int result = flush_writes(f);
    if (f->written && dos_clock_frozen()) {
        struct timespec when[2] = {{dos_time_now(), 0}, {dos_time_now(), 0}};
        host_calls.futimens(f->fd, when);
    }
    if (dos_close_host(f->fd, f->written) != 0 && result == 0) result = dos_fail_host(errno);
    delete f;
    return result;
}

void dos_close_all_files() {
    while (!open_files.empty()) dos_fclose(open_files.back());
}

std::size_t dos_fread(void* buf, std::size_t size, std::size_t count, DosFile* f) {
    if (!f || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) count = SIZE_MAX / size;
    if (!prepare_read(f)) return 0;
    std::size_t total = size * count, got = 0;
    unsigned char* out = static_cast<unsigned char*>(buf);
    if (f->mode.text) {
        while (got < total) {
            int c = text_getc(f);
            if (c == EOF) break;
            out[got++] = static_cast<unsigned char>(c);
        }
        return got / size;
    }
    while (got < total) {
        if (!unread(f) && total - got >= read_chunk) {
            // Large reads go straight into the caller's buffer.
            ssize_t n = read_some(f->fd, out + got, total - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0)
                f->eof = true;
            else {
                f->error = true;
                dos_fail_host(errno);
            }
            break;
        }
        if (!fill(f)) break;
        std::size_t n = std::min(unread(f), total - got);
        std::memcpy(out + got, f->rbuf.data() + f->rpos, n);
        f->rpos += n;
        got += n;
    }
    return got / size;
}

std::size_t dos_fwrite(const void* buf, std::size_t size, std::size_t count, DosFile* f) {
    if (!f || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) count = SIZE_MAX / size;
    if (!prepare_write(f)) return 0;
    return put_bytes(f, static_cast<const char*>(buf), size * count) / size;
}

int dos_fseek(DosFile* f, long offset, int whence) {
    if (!f) return dos_fail(DOS_EBADF);
    if (flush_writes(f) != 0) return -1;
    off_t target;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        off_t here = host_calls.lseek(f->fd, 0, SEEK_CUR);
        if (here < 0) return dos_fail_host(errno);
        target = here - static_cast<off_t>(unread(f)) + offset;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (host_calls.fstat(f->fd, &st) != 0) return dos_fail_host(errno);
        target = st.st_size + offset;
    } else {
        return dos_fail(DOS_EINVAL);
    }
    if (target < 0) return dos_fail(DOS_EINVAL);
    off_t at = host_calls.lseek(f->fd, target, SEEK_SET);
    dos_written_moved(f->fd, at);
    if (at < 0) return dos_fail_host(errno);
    f->rpos = f->rlen = 0;
    f->eof = false;
    return 0;
}

long dos_ftell(DosFile* f) {
    if (!f) return dos_fail(DOS_EBADF);
    if (flush_writes(f) != 0) return -1;
    off_t here = host_calls.lseek(f->fd, 0, SEEK_CUR);
    if (here < 0) return dos_fail_host(errno);
    return static_cast<long>(here - static_cast<off_t>(unread(f)));
}

long dos_filelength(DosFile* f) {
    if (!f) return dos_fail(DOS_EBADF);
    if (flush_writes(f) != 0) return -1;
    struct stat st;
    if (host_calls.fstat(f->fd, &st) != 0) return dos_fail_host(errno);
    return static_cast<long>(st.st_size);
}

int dos_fgetc(DosFile* f) {
    if (!f || !prepare_read(f)) return EOF;
    return get_char(f);
}

int dos_fputc(int c, DosFile* f) {
    if (!f || !prepare_write(f)) return EOF;
    if (f->mode.text && c == '\n') f->wbuf += '\r';
    f->wbuf += static_cast<char>(c);
    if (f->wbuf.size() >= write_chunk && flush_writes(f) != 0) return EOF;
    return static_cast<unsigned char>(c);
}

char* dos_fgets(char* buf, int size, DosFile* f) {
    if (!f || !buf || size <= 0) return nullptr;
    if (!prepare_read(f)) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = get_char(f);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    if (n == 0 && size > 1) return nullptr;
    return buf;
}

int dos_fputs(const char* text, DosFile* f) {
    if (!f || !text) return EOF;
    std::size_t length = std::strlen(text);
    if (length == 0) return 0;
    return dos_fwrite(text, 1, length, f) == length ? 0 : EOF;
}

int dos_fprintf(DosFile* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    bool formatted = text_vformat(&text, format, args);
    va_end(args);
    if (!formatted) return -1;
    if (!text.empty() && dos_fwrite(text.data(), 1, text.size(), f) != text.size()) return -1;
    return static_cast<int>(text.size());
}

int dos_feof(DosFile* f) { return f && f->eof ? 1 : 0; }
