// The ZIP writer of mkkit. Names are checked as DOS names so that the
// installer's unpacking lays them out as the kit's author sees them here.
#include "tools/kit_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/archive_library.h"
#include "tools/host_file.h"
#include "tools/manifest.h"

namespace fs = std::filesystem;

namespace {

// Packs a host folder into a ZIP archive in two passes: collect walks the tree and refuses
// whatever the archive may not hold, then zip_folder writes the entries in the order found. Since
// the walk ends before the archive is opened, a bad name or a link leaves no half-written archive
// behind. ArchiveWriter owns the libarchive handle, so that it is freed on the error returns as
// well.
struct ArchiveWriter {
    archive* a = archive_write_new();
    ~ArchiveWriter() { archive_write_free(a); }
};

// libarchive's text for its last fault; it may be null.
std::string reason(archive* a) {
    const char* text = archive_error_string(a);
    return text && *text ? text : "cannot be written";
}

// Every entry below `root`, parents before children, names sorted.
bool collect(const fs::path& root, const fs::path& dir, std::vector<fs::path>* out, std::string* error) {
    std::vector<fs::path> children;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) children.push_back(e.path());
    // A folder that cannot be opened gives a loop without a turn, so the fault has to be told from
    // an empty folder here.
    if (ec) {
        *error = dir.string() + ": " + ec.message();
        return false;
    }
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        std::string name = child.filename().string();
        if (!is_dos_name(name)) {
            *error = fs::relative(child, root).string() + " is not a DOS 8.3 name";
            return false;
        }
        // The status is taken without following links; otherwise a link would pass as the file or
        // folder it points to.
        fs::file_status st = fs::symlink_status(child);
        if (fs::is_symlink(st) || !(fs::is_directory(st) || fs::is_regular_file(st))) {
            *error = fs::relative(child, root).string() + " is neither a plain file nor a folder";
            return false;
        }
        // The folder itself goes in before its contents, which puts "DATA" ahead of "DATA/X.DBF".
        out->push_back(child);
        if (fs::is_directory(st) && !collect(root, child, out, error)) return false;
    }
    return true;
}

time_t modification_time(const fs::path& p) {
    auto t = fs::last_write_time(p);
    // The file clock may count from another epoch than time_t does, so the time is converted to
    // the system clock first.
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::system_clock::to_time_t(sys);
}

}  // namespace

int zip_folder(const std::string& folder, const std::string& archive_path, std::string* error) {
    fs::path root(folder);
    if (!fs::is_directory(root)) {
        *error = folder + " is not a folder";
        return -1;
    }
    std::vector<fs::path> entries;
    if (!collect(root, root, &entries, error)) return -1;
    // This has to succeed before ArchiveWriter is constructed, which already calls libarchive.
    if (!archive_library_ready(error)) return -1;

    ArchiveWriter w;
    if (archive_write_set_format_zip(w.a) != ARCHIVE_OK || archive_write_zip_set_compression_deflate(w.a) != ARCHIVE_OK ||
        archive_write_open_filename(w.a, archive_path.c_str()) != ARCHIVE_OK) {
        *error = archive_path + ": " + reason(w.a);
        return -1;
    }
    for (const fs::path& p : entries) {
        bool is_dir = fs::is_directory(p);
        // The generic form separates folders with "/", as ZIP requires, whatever the host uses.
        std::string name = fs::relative(p, root).generic_string();
        std::string data;
        if (!is_dir) {
            if (!read_whole_file(p.string(), &data)) {
                *error = p.string() + ": cannot be read";
                return -1;
            }
        }
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, is_dir ? (name + "/").c_str() : name.c_str());
        archive_entry_set_filetype(e, is_dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, is_dir ? 0755 : 0644);
        // The header is written ahead of the data, so the size must be known by then; that is why
        // the file is read whole first.
        archive_entry_set_size(e, is_dir ? 0 : static_cast<la_int64_t>(data.size()));
        archive_entry_set_mtime(e, modification_time(p), 0);
        // A short write counts as a failure, and so does a mere warning, since only ARCHIVE_OK
        // passes. An empty file has a header and no data call.
        bool ok = archive_write_header(w.a, e) == ARCHIVE_OK &&
                  (data.empty() || archive_write_data(w.a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
        if (!ok) {
            *error = archive_path + ": " + reason(w.a);
            return -1;
        }
    }
    // Closing writes the ZIP's central directory. It is done here and not left to the destructor,
    // which could not report a failure.
    if (archive_write_close(w.a) != ARCHIVE_OK) {
        *error = archive_path + ": " + reason(w.a);
        return -1;
    }
    return 0;
}
