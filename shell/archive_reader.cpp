// Reading an archive for the extractor: the callbacks through which
// libarchive reads, seeks and skips on the host descriptor, each read a
// point of long work. What the entries say and where they go is
// command_archive.cpp's; the formats taken are archive_rules.cpp's.
#include "shell/archive_reader.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/long_work.h"
#include "shell/archive_rules.h"

const char* const kArchiveStopped = "stopped, the installation is ending";

namespace {

// The archive is read in blocks of a 64th of its size, between 16 KB and
// 256 KB: a large archive in few reads, and a small one without a large
// buffer (its pages are touched only as far as its data fills them).
constexpr std::size_t kSmallestBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 256 * 1024;

std::size_t block_for(const struct stat* st) {
    if (!st || st->st_size <= 0) return kSmallestBlock;
    std::size_t block = static_cast<std::size_t>(st->st_size / 64);
    block = (block + kSmallestBlock - 1) / kSmallestBlock * kSmallestBlock;
    return std::min(std::max(block, kSmallestBlock), kLargestBlock);
}

la_ssize_t read_block(archive* a, void* data, const void** buf) {
    ArchiveSource* s = static_cast<ArchiveSource*>(data);
    for (;;) {
        // A point between blocks of long work: the run shows that it lives
        // (how far it got is the writing's to say: a reader seeks back and
        // forth), and a signal that ends it stops the reading.
        if (!long_work_tick({LONG_WORK_UNPACK, s->name, 0, 0})) {
            archive_set_error(a, EINTR, "%s", kArchiveStopped);
            return -1;
        }
        ssize_t n = host_calls.read(s->fd, s->block.get(), s->block_size);
        if (n >= 0) {
            *buf = s->block.get();
            return n;
        }
        if (errno != EINTR) {
            archive_set_error(a, errno, "read error");
            return -1;
        }
    }
}

la_int64_t seek_to(archive*, void* data, la_int64_t offset, int whence) {
    off_t at = host_calls.lseek(static_cast<ArchiveSource*>(data)->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

la_int64_t skip_over(archive*, void* data, la_int64_t request) {
    return host_calls.lseek(static_cast<ArchiveSource*>(data)->fd, static_cast<off_t>(request), SEEK_CUR) < 0
               ? 0
               : request;
}

}  // namespace

ArchiveReader::~ArchiveReader() {
    if (a) archive_read_free(a);
}

ArchiveSource archive_source(int fd, const struct stat* st, const char* name) {
    std::size_t size = block_for(st);
    return ArchiveSource{fd, std::unique_ptr<char[]>(new char[size]), size, name};
}

bool archive_reader_open(ArchiveReader* r, ArchiveSource* s) {
    if (host_calls.lseek(s->fd, 0, SEEK_SET) < 0) return false;
    r->a = archive_read_new();
    archive* a = r->a;
    archive_rules_support(a);
    archive_read_set_read_callback(a, read_block);
    archive_read_set_seek_callback(a, seek_to);
    archive_read_set_skip_callback(a, skip_over);
    archive_read_set_callback_data(a, s);
    return archive_read_open1(a) == ARCHIVE_OK;
}

bool archive_read_through(archive* a) {
    const void* buf;
    size_t size;
    la_int64_t offset;
    for (;;) {
        if (host_pending_signal()) {
            archive_set_error(a, EINTR, "%s", kArchiveStopped);
            return false;
        }
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) return true;
        if (r != ARCHIVE_OK) return false;
    }
}

const char* archive_read_fault(archive* a) { return archive_reason(a, "cannot be read"); }
