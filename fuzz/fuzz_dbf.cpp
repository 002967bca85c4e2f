// libFuzzer harness of the table layer: the input is a table file. It is
// opened through the layer, searched, read, written past its count and
// closed, then looked up with dbf_lookup and read_installed_version, all on
// a drive C: mapped onto a private temporary folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dbf/dbf_table.h"
#include "dbf/settings.h"
#include "dos/dos.h"
#include "existing/installed_version.h"

namespace {

std::string folder;

void put_table(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen((folder + "/T.DBF").c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}

void exercise_layer() {
    if (dbf_open("T.DBF") != 0) return;
    uint16_t fields = dbf_table.field_count < 4 ? dbf_table.field_count : 4;
    char out[65537];
    for (uint16_t f = 1; f <= fields; ++f) {
        dbf_find_text(f, "A");
        dbf_find_text(f, "");
        for (uint32_t r = 1; r <= 4; ++r) dbf_read_text(r, f, out, sizeof out);
        dbf_read_text(dbf_record_count(), f, out, sizeof out);
        dbf_read_text(1, f, out, 8);
    }
    char flag;
    dbf_read_flag(1, &flag);
    dbf_write_text(1, 1, "written");
    dbf_write_text(dbf_record_count() + 1, fields, "appended past the count");
    dbf_close();
}

void remove_folder() {
    for (const char* name : {"/T.DBF", "/VERS.CDX"}) unlink((folder + name).c_str());
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_dbf.XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    atexit(remove_folder);
    dos_reset_drives();
    if (dos_map_drive(2, {folder}) != 0 || dos_set_drive(2) != 0) abort();
    dos_freeze_clock(946684800);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    put_table(data, size);
    exercise_layer();

    put_table(data, size);
    char out[280];
    // Keys of the widths the installer uses, over the fields it uses.
    static const struct { const char* key; uint16_t key_field, value_field; } lookups[] = {
        {"ABCDEFGHIJKLMNOPQRST", 1, 2}, {"17 ", 1, 4}, {"", 1, 2}, {"A", 2, 1}, {"17 ", 3, 3}, {"", 0, 5},
    };
    for (const auto& l : lookups) dbf_lookup("T.DBF", out, sizeof out, l.key, l.key_field, l.value_field);
    read_installed_version("T.DBF", "17 ");
    return 0;
}
