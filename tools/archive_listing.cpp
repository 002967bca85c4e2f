// The entries of a kit's archive under their DOS names. Only the headers
// are read: the names, kinds and declared sizes decide where each entry
// lands and whether the installer takes the archive at all.
#include "tools/archive_listing.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "shell/archive_rules.h"
#include "shell/archive_yield.h"
#include "text/cp866.h"
#include "tools/host_file.h"
#include "tools/manifest.h"

namespace {

// Larger than any archive a kit's diskettes can carry, so that any archive
// a user hands over is listed.
constexpr uint64_t kArchiveLimit = uint64_t(1) << 40;

struct Reader {
    archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
};

struct Listed {
    std::string dos;     // DOS path, a directory with its backslash (UTF-8)
    std::string stored;  // the name as stored, when it reads otherwise (UTF-8)
    std::string size;    // the declared size, or "-"
};

// The stored name as the installer reads it, when it is not simply the DOS
// path in other letters and slashes.
std::string stored_if_other(const ArchiveEntryPlace& place, const std::string& dos) {
    std::string plain;
    for (char c : place.shown) plain += c == '/' ? '\\' : c;
    while (!plain.empty() && plain.back() == '\\') plain.pop_back();
    while (plain.size() >= 2 && plain.compare(0, 2, ".\\") == 0) plain.erase(0, 2);
    std::string bare = dos;
    if (!bare.empty() && bare.back() == '\\') bare.pop_back();
    return kit_upper(plain) == bare ? "" : place.shown;
}

// A host program (ELF, "#!") is started by the installer, not unpacked:
// what it makes comes from the archive in it, given DOS names afterwards.
bool is_host_program(int fd) {
    char head[4] = {};
    ssize_t n = pread(fd, head, sizeof head, 0);
    return (n >= 4 && std::string(head, 4) == "\x7f" "ELF") || (n >= 2 && head[0] == '#' && head[1] == '!');
}

}  // namespace

int archive_listing_print(const std::string& path, std::string* fault) {
    uint64_t size = 0;
    std::string why;
    int fd = open_input_file(path, kArchiveLimit, &size, &why);
    if (fd < 0) return -1;  // the caller's reading says why
    bool program = is_host_program(fd);
    ArchiveNameLocale names_in_utf8;
    Reader r;
    archive_rules_support(r.a);
    if (archive_read_open_fd(r.a, fd, 16384) != ARCHIVE_OK) {
        close(fd);
        return -1;
    }
    ArchiveRules rules;
    std::vector<Listed> listed;
    std::string stop, last;
    archive_entry* e = nullptr;
    uint64_t count = 0;
    for (;;) {
        int h = archive_read_next_header(r.a, &e);
        if (h == ARCHIVE_EOF) break;
        if (h < ARCHIVE_WARN) {
            stop = (last.empty() ? std::string("damaged at its first entry: ") : "damaged after entry " + last + ": ") +
                   archive_reason(r.a, "cannot be read");
            break;
        }
        // An empty file is no archive, whatever libarchive makes of it.
        if ((archive_format(r.a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_EMPTY) break;
        ++count;
        ArchiveEntryPlace place;
        std::string refused = archive_rules_check(&rules, e, &place);
        last = cp866_to_utf8(place.shown);
        if (!refused.empty()) {
            stop = "the installer refuses the archive: " + cp866_to_utf8(refused);
            break;
        }
        if (place.names.empty()) continue;  // "./": the directory unpacked in
        std::string dos = archive_joined(place.names, place.names.size()) + (place.directory ? "\\" : "");
        Listed l;
        l.dos = cp866_to_utf8(dos);
        l.stored = cp866_to_utf8(stored_if_other(place, dos));
        l.size = place.directory || !place.size_known ? "-" : std::to_string(place.declared);
        listed.push_back(l);
    }
    const char* kind = archive_format_name(r.a);
    bool empty = (archive_format(r.a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_EMPTY ||
                 archive_format(r.a) == 0;
    if (stop.empty() && !empty) {
        std::string short_of = archive_yield_check(fd, archive_format(r.a), count);
        if (!short_of.empty()) stop = "damaged: " + short_of;
    }
    close(fd);
    if (empty && listed.empty() && stop.empty()) return -1;
    std::printf("%s: %s%s, %zu %s, unpacked as:\n", path.c_str(), program ? "a program that unpacks its " : "",
                kind != nullptr ? kind : "archive", listed.size(), listed.size() == 1 ? "entry" : "entries");
    for (const Listed& l : listed) {
        std::printf("%12s  %s", l.size.c_str(), l.dos.c_str());
        if (!l.stored.empty()) std::printf("  (stored as %s)", l.stored.c_str());
        std::printf("\n");
    }
    if (stop.empty()) return 0;
    *fault = stop;
    return 1;
}
