// kitdump --table and --version. The table is copied into a private
// temporary folder, mapped as drive C:, and read there through dbf_* and
// read_installed_version, so that the dump shows what the installer would
// see while the installation being looked at is never written to (the
// layer writes its end marker on every close). Host files are used
// directly only for that copy.
#include "tools/table_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbf/dbf_table.h"
#include "dos/dos.h"
#include "existing/installed_version.h"
#include "kit/control_file.h"
#include "kit/scramble.h"
#include "text/cp866.h"
#include "tools/host_file.h"
#include "tools/tool_frame.h"

namespace {

const char copy_name[] = "TABLE.DBF";

// The largest file DOS keeps (FAT16): no table is larger.
constexpr uint64_t TABLE_LIMIT = 0x7FFFFFFF;

// A temporary folder that is drive C: while it lives.
struct ScratchDrive {
    std::string folder;
    bool ready = false;
    ScratchDrive() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kitdump.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) return;
        folder = name.data();
        dos_reset_drives();
        ready = dos_map_drive(2, {folder}) == 0 && dos_set_drive(2) == 0 && dos_chdir("\\") == 0;
    }
    ~ScratchDrive() {
        dbf_close();
        dos_close_all_files();
        dos_reset_drives();
        if (folder.empty()) return;
        for (const char* name : {copy_name, "VERS.CDX"}) unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }
    // Copies the input descriptor in, descrambling a scrambled table on
    // the way (the first byte tells). False with *why.
    bool put_from(int fd, std::string* why) const {
        std::ofstream out(folder + "/" + copy_name, std::ios::binary);
        std::vector<char> buf(65536);
        bool first = true, scrambled = false;
        uint64_t total = 0;
        for (;;) {
            ssize_t n = read(fd, buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *why = std::string("cannot be read: ") + std::strerror(errno);
                return false;
            }
            total += static_cast<uint64_t>(n);
            if (total > TABLE_LIMIT) {
                *why = "grew past the largest file DOS keeps while it was read";
                return false;
            }
            if (first) scrambled = static_cast<unsigned char>(buf[0]) == (0x03 ^ kit_key());
            first = false;
            if (scrambled) scramble_bytes(buf.data(), static_cast<std::size_t>(n));
            out.write(buf.data(), n);
        }
        if (!out.flush()) {
            *why = "no room for a working copy";
            return false;
        }
        return true;
    }
};

// CP866 text for a terminal: control bytes as their PC glyphs, so that a
// hostile table cannot send escape sequences.
std::string shown(const char* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            out += cp866_glyph_utf8(c);
        else
            out += cp866_to_utf8(std::string_view(text + i, 1));
    }
    return out;
}

// Field text as stored, without its trailing blanks (or NUL padding).
std::string field_shown(const char* text, std::size_t length) {
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
    return shown(text, length);
}

int refuse(const char* file, const std::string& why) { return tool_fail(std::string(file) + ": " + why); }

void print_header() {
    const unsigned char* h = dbf_table.header;
    std::printf("version 0x%02x\n", h[0]);
    std::printf("date %04d-%02d-%02d\n", 1900 + h[1], h[2], h[3]);
    std::printf("records %lu\n", static_cast<unsigned long>(dbf_record_count()));
    std::printf("header length %u\n", dbf_header_length());
    std::printf("record length %u\n", dbf_record_length());
    for (uint16_t i = 0; i < dbf_table.field_count; ++i) {
        const DbfField& f = dbf_table.field_table[i];
        std::string name = shown(f.name, std::char_traits<char>::length(f.name));
        std::string type = shown(&f.type, 1);
        std::printf("field %u %s %s %u %u\n", i + 1, name.c_str(), type.c_str(), f.length, f.decimals);
    }
}

}  // namespace

int kitdump_table(int argc, char** argv) {
    if (argc != 1) return tool_usage_error("--table takes one FILE");
    const char* file = argv[0];
    std::string why;
    uint64_t size = 0;
    int fd = open_input_file(file, TABLE_LIMIT, &size, &why);
    if (fd < 0) return refuse(file, why);
    ScratchDrive drive;
    bool copied = drive.ready && drive.put_from(fd, &why);
    close(fd);
    if (!drive.ready) return refuse(file, "no room for a working copy");
    if (!copied) return refuse(file, why);
    if (dbf_open(copy_name) != 0) return refuse(file, dbf_error_text(dbf_table.last_error));

    print_header();
    std::vector<char> text(65536 + 1);
    for (uint32_t r = 1; r <= dbf_record_count(); ++r) {
        char flag;
        std::string line = "record " + std::to_string(r) + " [";
        if (dbf_read_flag(r, &flag) != 0)
            return refuse(file, "record " + std::to_string(r) + ": " + dbf_error_text(dbf_table.last_error));
        line += shown(&flag, 1) + "] ";
        for (uint16_t f = 1; f <= dbf_table.field_count; ++f) {
            if (dbf_read_text(r, f, text.data(), static_cast<uint32_t>(text.size())) != 0)
                return refuse(file, "record " + std::to_string(r) + " field " + std::to_string(f) + ": " +
                                        dbf_error_text(dbf_table.last_error));
            if (f > 1) line += '|';
            line += field_shown(text.data(), dbf_table.field_table[f - 1].length);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int kitdump_version(int argc, char** argv) {
    if (argc != 2) return tool_usage_error("--version takes FILE and ROW");
    const char* file = argv[0];
    // The row as the control file's row code would hold it; a longer one
    // would make a control file damaged.
    std::string typed = utf8_to_cp866(argv[1]);
    if (typed.size() >= CONTROL_ROW_SIZE) return tool_usage_error("ROW has at most 4 characters, as in a control file");
    char code[CONTROL_ROW_SIZE];
    normalise_version_row(typed.c_str(), code);
    // No table at all is an answer of its own (63); anything else that
    // is not a table file is refused.
    std::string why;
    uint64_t size = 0;
    struct stat st;
    bool present = stat(file, &st) == 0 || errno != ENOENT;
    int fd = present ? open_input_file(file, TABLE_LIMIT, &size, &why) : -1;
    if (present && fd < 0) return refuse(file, why);
    ScratchDrive drive;
    bool copied = !present || (drive.ready && drive.put_from(fd, &why));
    if (fd >= 0) close(fd);
    if (!drive.ready) return refuse(file, "no room for a working copy");
    if (!copied) return refuse(file, why);
    std::printf("%d\n", read_installed_version(copy_name, code));
    return 0;
}
