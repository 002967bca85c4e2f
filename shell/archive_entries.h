// The entries of one archive as an extraction keeps them, from its
// checking pass to its end: one record for each entry, its DOS path held
// once in a block of text shared by all, with what became of it. The
// rules find entries by path in it (two entries on one DOS name, a file
// where a directory is), the extractor marks what it wrote and under
// which temporary name, and the command's notes read it. Its memory is a
// few dozen bytes an entry besides the path; the order of the paths is
// the rules' order of old, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What an entry is and what became of it.
enum ArchiveEntryFlag : uint8_t {
    ARCHIVE_ENTRY_DIRECTORY = 1,  // a directory (named by an entry of its own)
    ARCHIVE_ENTRY_WRITTEN = 2,    // a new file under its own name
    ARCHIVE_ENTRY_REPLACING = 4,  // written under its temporary name, to replace a file
    ARCHIVE_ENTRY_KEPT = 8,       // an existing file kept by the answer N
    ARCHIVE_ENTRY_MOVED = 16,     // its temporary file took its place
    ARCHIVE_ENTRY_TAKEN_OVER = 32,  // its temporary file has the old one's host mode already
};

struct ArchiveEntry {
    uint32_t path;       // where its DOS path begins in ArchiveEntries::text
    uint32_t shown;      // where its stored name begins, or kSameAsPath
    uint32_t temporary;  // the number of its temporary name, when replacing
    uint8_t flags;
};

struct ArchiveEntries {
    static constexpr uint32_t kSameAsPath = UINT32_MAX;

    // Orders entries by path; finds one by a path given as text too.
    struct ByPath {
        using is_transparent = void;
        const ArchiveEntries* of;
        bool operator()(uint32_t a, uint32_t b) const;
        bool operator()(uint32_t a, std::string_view b) const;
        bool operator()(std::string_view a, uint32_t b) const;
    };

    ArchiveEntries();
    ArchiveEntries(const ArchiveEntries&) = delete;
    ArchiveEntries& operator=(const ArchiveEntries&) = delete;

    std::string text;                   // every path (and stored name that differs), each ended by a NUL
    std::vector<ArchiveEntry> entries;  // in archive order
    // The index, ordered by path: its nodes come from a pool that goes
    // with the whole.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> pool;
    std::pmr::set<uint32_t, ByPath> index;
};

// Adds an entry (its path not there yet); its number.
uint32_t archive_entries_add(ArchiveEntries* all, std::string_view path, std::string_view shown, bool directory);
// The number of the entry of `path`, or -1.
long archive_entries_find(const ArchiveEntries& all, std::string_view path);
// The number of the entry with the least path below `path` (a path that
// begins with `path` and a backslash), or -1.
long archive_entries_first_below(const ArchiveEntries& all, std::string_view path);
std::string_view archive_entries_path(const ArchiveEntries& all, uint32_t entry);
// The entry's name as the archive stores it, for messages.
std::string archive_entries_shown(const ArchiveEntries& all, uint32_t entry);
// The entry's directory (the path up to its last backslash, "" at the
// top) and its last name.
std::string_view archive_entries_dir(const ArchiveEntries& all, uint32_t entry);
std::string_view archive_entries_leaf(const ArchiveEntries& all, uint32_t entry);
std::string archive_entries_path_text(const ArchiveEntries& all, uint32_t entry);

// The temporary name of number `number` ("X0000012.$$$"), the DOS path of
// `leaf` in `dir`, and the temporary path of a replacing entry.
std::string archive_entries_temporary_leaf(unsigned number);
std::string archive_entries_join(std::string_view dir, const std::string& leaf);
std::string archive_entries_temporary_path(const ArchiveEntries& all, uint32_t entry);
