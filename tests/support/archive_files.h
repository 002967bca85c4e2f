// Archives for the tests and benchmarks, written with libarchive's writer
// on host paths, with any names (also the ones an extractor must refuse).
#pragma once

#include <string>
#include <vector>

struct ArchiveItem {
    std::string name;      // as stored: "SUB/FILE.TXT", "../../evil", "/abs"
    std::string data;      // file content
    enum Kind { file, directory, symlink, hardlink, fifo, device } kind = file;
    std::string target;    // what a link points to
    long mtime = 0;        // 0: leave unset
};

inline ArchiveItem file_item(const std::string& name, const std::string& data, long mtime = 0) {
    ArchiveItem i;
    i.name = name;
    i.data = data;
    i.mtime = mtime;
    return i;
}
inline ArchiveItem other_item(const std::string& name, ArchiveItem::Kind kind, const std::string& target = "") {
    ArchiveItem i;
    i.name = name;
    i.kind = kind;
    i.target = target;
    return i;
}

// Writes a ZIP archive (deflated). 0, or -1.
int write_zip(const std::string& path, const std::vector<ArchiveItem>& items);
// The same as a tar archive (which can hold hard links).
int write_tar(const std::string& path, const std::vector<ArchiveItem>& items);
// A ZIP of files written by Python's zipfile (Debian's /usr/bin/python3),
// as a peer that marks its non-ASCII names as UTF-8; `method` is
// "deflate", "bzip2" or "store". Names and data are given as UTF-8 and
// bytes. 0, or -1 with *why set.
int write_python_zip(const std::string& path, const std::vector<ArchiveItem>& items, const std::string& method,
                     std::string* why);

// `size` bytes that do not compress.
std::string noise(std::size_t size, unsigned seed = 1);

// `stub` followed by the file `archive`, written to `out`.
void write_with_stub(const std::string& out, const std::string& stub, const std::string& archive);

// A DOS-program-like stub: "MZ" and then `size` - 2 bytes of filler.
std::string mz_stub(std::size_t size);
