// Archives of a kit read end to end. The installer's unpacking (the
// command processor) reads them through libarchive with the same reader
// set-up and the same entry rules (shell/archive_rules.h), so whatever
// is refused here would stop an installation half way.
#include "tools/kit_archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "shell/archive_rules.h"
#include "shell/archive_yield.h"
#include "text/cp866.h"
#include "tools/manifest.h"

#include "host/archive_library.h"

namespace {

struct Reader {
    archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
};

std::string reason(archive* a) { return archive_reason(a, "damaged or cut short"); }

// A program the installer starts rather than unpacks when its own reader
// cannot open it: a host program, or a DOS one ("MZ").
bool is_started_program(const std::string& path) {
    char head[4] = {};
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return (n >= 4 && std::string(head, 4) == "\x7f" "ELF") || (n >= 2 && head[0] == '#' && head[1] == '!') ||
           (n >= 2 && head[0] == 'M' && head[1] == 'Z');
}

// Reads an entry's data to its end, within `bound` when given (null: no
// bound, for the reading of what the installer does not unpack). "" or
// the fault.
std::string read_data(archive* a, const std::string& entry, ArchiveBound* bound) {
    const void* block;
    size_t size;
    la_int64_t offset;
    la_int64_t at = 0;
    int d;
    while ((d = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
        if (!bound) continue;
        la_int64_t end = offset + static_cast<la_int64_t>(size);
        std::string outgrown = archive_bound_take(bound, static_cast<uint64_t>(std::max<la_int64_t>(end - at, 0)));
        if (!outgrown.empty()) return cp866_to_utf8(outgrown);
        at = std::max(at, end);
    }
    return d == ARCHIVE_EOF ? "" : "entry " + entry + ": " + reason(a);
}

// Why the installer's reader cannot open a file, in the terms of what it
// is: a ZIP whose end is missing (its local entries read as far as they
// go), an archive of a kind the installer does not read, or no archive at
// all, which the installer refuses as it refuses a damaged one.
constexpr const char* kNeither = "neither an archive nor a program: the installer cannot unpack it";

std::string unreadable(const std::string& path) {
    Reader r;
    archive_read_support_format_all(r.a);
    archive_read_support_filter_all(r.a);
    if (archive_read_open_filename(r.a, path.c_str(), 16384) != ARCHIVE_OK) return kNeither;
    std::string last;
    archive_entry* e = nullptr;
    int format = 0;
    for (;;) {
        int h = archive_read_next_header(r.a, &e);
        if (h == ARCHIVE_EOF) break;
        if (h < ARCHIVE_WARN)
            return (last.empty() ? std::string("at its first entry: ") : "after entry " + last + ": ") + reason(r.a);
        format = archive_format(r.a);
        last = archive_entry_pathname(e) != nullptr ? archive_entry_pathname(e) : "";
        std::string fault = read_data(r.a, last, nullptr);
        if (!fault.empty()) return fault;
    }
    if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
        return "the end of the ZIP archive (its central directory) is missing or damaged";
    if (format == 0 || (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_EMPTY) return kNeither;
    const char* kind = archive_format_name(r.a);
    return std::string("an archive of a kind the installer does not unpack (") + (kind ? kind : "unknown") + ")";
}

// The installer's check of what the archive yields against what it
// declares (shell/archive_yield.h): "" or why it is damaged.
std::string damaged_yield(const std::string& path, int format, uint64_t count) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    std::string why = archive_yield_check(fd, format, count);
    close(fd);
    return why.empty() ? "" : "damaged: " + why;
}

}  // namespace

std::string check_archive_yield(const std::string& path) {
    std::string missing;
    if (!archive_library_ready(&missing)) return "";
    ArchiveNameLocale names_in_utf8;
    Reader r;
    archive_rules_support(r.a);
    if (archive_read_open_filename(r.a, path.c_str(), 16384) != ARCHIVE_OK) return "";
    archive_entry* e = nullptr;
    uint64_t count = 0;
    int h;
    while ((h = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || h == ARCHIVE_WARN) ++count;
    return h == ARCHIVE_EOF ? damaged_yield(path, archive_format(r.a), count) : "";
}

bool kit_entry_is_archive(const std::string& entry_name) {
    return entry_name.find("let") != std::string::npos || entry_name.find("dat") != std::string::npos;
}

std::string check_archive_file(const std::string& path, const KitArchiveUse& use) {
    // Without the library nothing can be told apart from an archive.
    std::string missing;
    if (!archive_library_ready(&missing)) return "cannot be read: " + missing;
    ArchiveNameLocale names_in_utf8;
    Reader r;
    archive_rules_support(r.a);
    if (archive_read_open_filename(r.a, path.c_str(), 16384) != ARCHIVE_OK)
        return is_started_program(path) || damaged_yield(path, 0, 0).empty() ? "" : unreadable(path);
    ArchiveRules rules;
    rules.replace = use.replace;
    rules.limit = use.limit;
    rules.limit_name = use.limit_name;
    ArchiveBound bound;
    bound.limit = use.limit;
    bound.limit_name = use.limit_name;
    ArchiveEntryPlace place;
    std::string last;
    archive_entry* e = nullptr;
    uint64_t count = 0;
    for (;;) {
        int h = archive_read_next_header(r.a, &e);
        if (h == ARCHIVE_EOF) break;
        if (h < ARCHIVE_WARN)
            return (last.empty() ? std::string("at its first entry: ") : "after entry " + last + ": ") + reason(r.a);
        ++count;
        // The rules speak CP866, as the installer's log; the kit tools UTF-8.
        std::string why = archive_rules_check(&rules, e, &place);
        last = cp866_to_utf8(place.shown);
        if (!why.empty()) return cp866_to_utf8(why);
        archive_bound_entry(&bound, place);
        std::string fault = read_data(r.a, last, &bound);
        if (!fault.empty()) return fault;
    }
    if (archive_read_close(r.a) != ARCHIVE_OK) return "at its end: " + reason(r.a);
    return damaged_yield(path, archive_format(r.a), count);
}
