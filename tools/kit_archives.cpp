// Archives of a kit read end to end. The installer's unpacking (the
// command processor) reads them through libarchive too, so whatever
// libarchive refuses here would stop an installation half way.
#include "tools/kit_archives.h"

#include <archive.h>
#include <archive_entry.h>

#include "platform/archive_library.h"

namespace {

struct Reader {
    archive* a = archive_read_new();
    ~Reader() { archive_read_free(a); }
};

// An entry name the unpacking refuses: it would land outside the
// directory being installed.
bool leaves_directory(archive_entry* e) {
    if (archive_entry_hardlink(e) != nullptr || archive_entry_filetype(e) == AE_IFLNK) return true;
    const char* name = archive_entry_pathname(e);
    if (name == nullptr || *name == '\0') return true;
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s[0] == '/' || (s.size() >= 2 && s[1] == ':')) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find('/', start);
        if (s.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// One pass over the whole archive with the given readers. "" or the fault;
// *format gets the format libarchive found.
std::string read_through(const std::string& path, bool zip_directory, int* format,
                         bool* not_an_archive = nullptr) {
    Reader r;
    if (zip_directory) {
        archive_read_support_format_zip_seekable(r.a);
    } else {
        archive_read_support_format_all(r.a);
        archive_read_support_filter_all(r.a);
    }
    if (archive_read_open_filename(r.a, path.c_str(), 16384) != ARCHIVE_OK) {
        if (not_an_archive) *not_an_archive = true;
        return zip_directory ? "the end of the ZIP archive (its central directory) is missing or damaged"
                             : std::string("not an archive: ") + archive_error_string(r.a);
    }
    std::string last;
    archive_entry* e = nullptr;
    for (;;) {
        int h = archive_read_next_header(r.a, &e);
        if (h == ARCHIVE_EOF) break;
        if (h < ARCHIVE_WARN)
            return (last.empty() ? std::string("at its first entry: ") : "after entry " + last + ": ") +
                   archive_error_string(r.a);
        *format = archive_format(r.a);
        last = archive_entry_pathname(e) != nullptr ? archive_entry_pathname(e) : "";
        if (leaves_directory(e))
            return "entry " + last + ": would land outside the directory it is unpacked in";
        const void* block;
        size_t size;
        la_int64_t offset;
        int d;
        while ((d = archive_read_data_block(r.a, &block, &size, &offset)) == ARCHIVE_OK) {
        }
        if (d != ARCHIVE_EOF) return "entry " + last + ": " + archive_error_string(r.a);
    }
    if (archive_read_close(r.a) != ARCHIVE_OK) return std::string("at its end: ") + archive_error_string(r.a);
    return "";
}

}  // namespace

bool kit_entry_is_archive(const std::string& entry_name) {
    return entry_name.find("let") != std::string::npos || entry_name.find("dat") != std::string::npos;
}

std::string check_archive_file(const std::string& path) {
    // Without the library nothing can be told apart from an archive.
    std::string missing;
    if (!archive_library_ready(&missing)) return "cannot be read: " + missing;
    int format = 0;
    bool not_an_archive = false;
    std::string fault = read_through(path, false, &format, &not_an_archive);
    // A file without any archive in it is not read: a host program is
    // started rather than unpacked, and for anything else there is nothing
    // here to check.
    if (!fault.empty()) return not_an_archive ? "" : fault;
    if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) return read_through(path, true, &format);
    return "";
}
