// Writing the data of one archive entry into its new file, for the
// extractor (command_archive.cpp); see unpack_entry.cpp.
#pragma once

#include <cstdint>
#include <string>

struct archive;
struct archive_entry;
struct ArchiveBound;
struct stat;

// How far an extraction got: the bytes its entries declare, and those
// written so far.
struct UnpackProgress {
    const char* name;  // the archive, as the log names it
    uint64_t done = 0;
    uint64_t total = 0;
};

// Writes the data of the current entry `e` of `a` to the new file `fd`
// (named `written` now, to be `path`), and closes it; on any failure the
// file is removed again. A file that is to replace the file whose data is
// *take_over gets its host mode and owner before the close (*taken_over
// says whether it did). False with the reason logged.
bool unpack_entry_data(archive* a, archive_entry* e, int fd, const std::string& path, const std::string& written,
                       const std::string& archive_name, ArchiveBound* bound, UnpackProgress* unpacked,
                       const struct stat* take_over = nullptr, bool* taken_over = nullptr);
