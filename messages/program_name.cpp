// fill_program_name: puts the installed program's name into the message of
// code 0x10B. It reads the current directory (the installation root) and
// the distribution's "version" file through the DOS layer; nothing is
// reported from here.
#include "messages/program_name.h"

#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "run/install_state.h"
#include "text/cp866.h"

namespace {

enum {
    NAME_ROOM = 46,         // the blank third line of the message
    VERSION_LINE_SIZE = 99, // at most 98 characters of the first line
};

const char* const blank_run = "               ";  // 15 blanks

bool is_version_character(unsigned char c) {
    // Only ASCII counts: CP866 bytes from 0x80 up are letters and frames.
    return c < 0x80 && ((c >= '0' && c <= '9') || std::strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c));
}

bool accounting_installed() {
    unsigned attr = 0;
    return dos_get_attr("zel.exe", &attr) == 0 && (attr & DOS_A_SUBDIR) == 0;
}

// The first line of the distribution's "version" file, trimmed, into
// `name`; false when the file is missing, unreadable, or names nothing.
bool name_from_version_file(char* name, std::size_t size) {
    const InstallState& st = install_state;
    int dir_len = static_cast<int>(strnlen(st.source_dir, sizeof st.source_dir));
    char path[sizeof st.source_dir + 16];
    if (dir_len == 1 && st.source_dir[0] == '\\')
        std::snprintf(path, sizeof path, "%c:\\%s", st.source_letter, "version");
    else
        std::snprintf(path, sizeof path, "%c:%.*s\\%s", st.source_letter, dir_len, st.source_dir,
                      "version");

    DosFile* file = dos_fopen(path, "rt");
    if (file == nullptr) return false;
    char line[VERSION_LINE_SIZE];
    bool got = dos_fgets(line, sizeof line, file) != nullptr;
    dos_fclose(file);
    if (!got) return false;
    trim_program_name(line);
    // A line that was only a version number names nothing; the general
    // phrase reads better than an empty line.
    if (line[0] == '\0') return false;
    std::snprintf(name, size, "%s", line);
    return true;
}

}  // namespace

void trim_program_name(char* line) {
    std::size_t n = std::strlen(line);
    if (n > 0) line[--n] = '\0';
    while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
    while (n > 0 && is_version_character(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
}

void fill_program_name(char* message, std::size_t capacity) {
    const char* const closing = "\nПосле ее запуска повторите установку.\n"_866;

    char name[VERSION_LINE_SIZE];
    if (accounting_installed())
        std::snprintf(name, sizeof name, "%s", "Бухгалтерия"_866);
    else if (!name_from_version_file(name, sizeof name))
        std::snprintf(name, sizeof name, "%s", "на которую проводится наложение."_866);

    char* place = std::strstr(message, blank_run);
    if (place == nullptr) return;

    std::size_t offset = static_cast<std::size_t>(place - message);
    std::size_t closing_len = std::strlen(closing);
    if (offset + closing_len + 1 > capacity) return;  // no room for even the closing line
    std::size_t room = capacity - offset - closing_len - 1;
    if (room > NAME_ROOM) room = NAME_ROOM;
    std::size_t name_len = strnlen(name, room);

    std::memcpy(place, name, name_len);
    std::memcpy(place + name_len, closing, closing_len + 1);
}
