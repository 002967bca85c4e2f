// How the command processor's extractor reads an archive: libarchive on
// a host descriptor, in blocks, from its first byte each time a pass
// starts, each block a point of long work at which a signal that ends the
// run stops the reading. What is read of it (the rules, the writing) is
// command_archive.cpp's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct archive;
struct stat;

// The fault a reading stopped by a signal gives, as libarchive's text.
extern const char* const kArchiveStopped;

// The archive a reader reads: its host descriptor, a block buffer, and
// its name as the log gives it.
struct ArchiveSource {
    int fd;
    std::unique_ptr<char[]> block;
    std::size_t block_size;
    const char* name = "";
};

// A libarchive reader, freed with its holder.
struct ArchiveReader {
    archive* a = nullptr;
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader();
};

// A source of the archive open on `fd` (its data *st, when known), with
// blocks of the size the extractor reads it in.
ArchiveSource archive_source(int fd, const struct stat* st, const char* name);

// Opens a reader on the archive from its first byte, set up as
// archive_rules_support says. False when libarchive knows no format for it.
bool archive_reader_open(ArchiveReader* r, ArchiveSource* s);

// Reads the current entry's data to its end, looking at the pending
// signal between blocks. False when the reading fails (or is stopped).
bool archive_read_through(archive* a);

// libarchive's text for the reader's last fault.
const char* archive_read_fault(archive* a);
