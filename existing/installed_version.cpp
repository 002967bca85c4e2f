// read_installed_version and check_installation_used: the version stamps in
// the product tables of an installed package, read through a descrambled
// scratch copy "vers.cdx", and the index files that only a package that has
// been run leaves in its root. The field lookup is dbf/settings.cpp's.
#include "existing/installed_version.h"

#include <cstring>

#include "dbf/dbf_table.h"
#include "dbf/settings.h"
#include "dos/dos.h"
#include "files/path_helpers.h"
#include "kit/scramble.h"
#include "run/install_state.h"

namespace {

const char scratch_name[] = "vers.cdx";

// Copies `from` into `to` from its start, undoing the scrambling when the
// first byte is the scrambled form of the dBASE III format byte.
bool copy_descrambled(DosFile* from, DosFile* to) {
    unsigned char chunk[4096];
    std::size_t n = dos_fread(chunk, 1, sizeof chunk, from);
    bool scrambled = n > 0 && chunk[0] == (0x03 ^ kit_key());
    while (n > 0) {
        if (scrambled) scramble_bytes(chunk, n);
        if (dos_fwrite(chunk, 1, n, to) != n) return false;
        n = dos_fread(chunk, 1, sizeof chunk, from);
    }
    return true;
}

// The version number of a version text: "9.6" gives 96, "10.1" gives 101,
// -1 for a text of neither form. Digits are read up to the first other
// character, so "9.x" gives 9 and ".5" 0.
int version_number(const char* value) {
    std::size_t length = std::strlen(value);
    char digits[4] = {};
    if (length >= 2 && value[1] == '.') {
        digits[0] = value[0];
        digits[1] = length > 2 ? value[2] : '\0';
    } else if (length >= 3 && value[2] == '.') {
        digits[0] = value[0];
        digits[1] = value[1];
        digits[2] = length > 3 ? value[3] : '\0';
    } else {
        return VERSION_UNREADABLE;
    }
    int number = 0;
    for (const char* d = digits; *d >= '0' && *d <= '9'; ++d) number = number * 10 + (*d - '0');
    return number;
}

}  // namespace

int8_t read_installed_version(const char* table, const char* row_code) {
    DosFind find;
    if (dos_findfirst(table, &find, DOS_A_NORMAL) != 0) return VERSION_TABLE_MISSING;
    DosFile* from = dos_fopen(table, "rb");
    if (from == nullptr) return VERSION_UNREADABLE;
    DosFile* to = dos_fopen(scratch_name, "wb");
    if (to == nullptr) {
        dos_fclose(from);
        return VERSION_UNREADABLE;
    }
    bool copied = copy_descrambled(from, to);
    dos_fclose(from);
    if (dos_fclose(to) != 0) copied = false;

    char value[SETTING_NUMBER_BUFFER] = {};
    bool found = copied && dbf_lookup(scratch_name, value, sizeof value, row_code, 1, 4) == 0;
    dos_remove(scratch_name);
    if (!found) return VERSION_UNREADABLE;
    // Held as a signed byte, as the tables' users keep it.
    return static_cast<int8_t>(version_number(value));
}

uint16_t check_installation_used(const char* root) {
    if (dos_set_drive(install_state.target_drive) != 0 || change_to_path(root) != 0) return 0;
    DosFind find;
    if (dos_findfirst("*.ntx", &find, DOS_A_NORMAL) != 0 && dos_findfirst("*.cdx", &find, DOS_A_NORMAL) != 0)
        return INSTALLATION_UNUSED;
    return 0;
}
