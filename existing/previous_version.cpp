// Keeping the previous version of the payroll package and clearing the year
// directories of earlier years, in the order the update needs: the copy of
// the root, the copy thinned, the server data, the personnel data with its
// record "zelvo.$$", the two cleanings, the copy's path settings cleared.
// The walks themselves are files/tree_ops'.
#include "existing/previous_version.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dbf/settings.h"
#include "dialogs/line_editor.h"
#include "dialogs/save_dialog.h"
#include "dos/dos.h"
#include "files/path_helpers.h"
#include "files/tree_ops.h"
#include "run/install_state.h"
#include "text/ascii_text.h"
#include "text/cp866.h"

namespace {

enum { TREE_PATH_SIZE = 150 };

constexpr const char* kYearKey = "ТЕКУЩИЙ ГОД         "_866;
constexpr const char* kCopyRecord = "zelvo.$$";

const char* root() { return install_state.control.entries[0].name; }

// The year directory of the current year: "G1999" with the year written
// over its end, from the "paths.dbf" of the current directory. 0x213 for
// a year before 1900.
int read_year_directory(char* name) {
    int year = read_setting_number("paths.dbf", kYearKey, 1, 2);
    if (year < 1900) return 0x213;
    std::snprintf(name, 6, "G1999");
    patch_number_suffix(name, year);
    return 0;
}

// "C:" and a directory without its final backslash, upper-cased.
void full_path(char* out, char letter, const char* dir) {
    std::snprintf(out, TREE_PATH_SIZE, "%c:%s", letter, dir);
    std::size_t n = std::strlen(out);
    if (n > 3 && out[n - 1] == '\\') out[n - 1] = '\0';
    ascii_upper_in_place(out);
}

// A plain prefix test over the length of R, ASCII case ignored.
bool lies_under(const char* path, const char* r) { return ascii_prefix_nocase(path, r); }

// The walks upper-case their paths in place and get work copies.
int copy_tree_from(const char* source, const char* destination, int skip_count) {
    char src[TREE_PATH_SIZE], dst[TREE_PATH_SIZE];
    std::snprintf(src, sizeof src, "%s", source);
    std::snprintf(dst, sizeof dst, "%s", destination);
    tree_depth = 0;
    return copy_tree(src, dst, skip_count);
}

int remove_year_directories(const char* directory, const char* year_dir) {
    char dir[TREE_PATH_SIZE], keep[8];
    std::snprintf(dir, sizeof dir, "%s", directory);
    std::snprintf(keep, sizeof keep, "%s", year_dir);
    tree_depth = 0;
    return remove_tree(dir, keep, 1);
}

// Enters the directory of a full path "D:\DIR" on its drive.
int enter_full_path(const char* path) {
    if (path[0] == '\0' || path[1] != ':') return -1;
    if (dos_set_drive(ascii_upper(path[0]) - 'A') != 0) return -1;
    return change_to_path(path + 2);
}

bool exists(const char* path) {
    unsigned attr = 0;
    return dos_get_attr(path, &attr) == 0;
}

// True when "zelvo.$$" in the personnel directory (current) names a copy
// that still exists, so no new copy is made. A record of a copy that is
// gone is deleted.
bool valid_copy_recorded() {
    DosFile* file = dos_fopen(kCopyRecord, "rt");
    if (file == nullptr) return false;
    char recorded[TREE_PATH_SIZE] = {};
    std::size_t n = dos_fread(recorded, 1, sizeof recorded - 1, file);
    recorded[n] = '\0';
    dos_fclose(file);

    const char* personnel_slash = std::strrchr(install_state.personnel_path, '\\');
    const char* recorded_slash = std::strrchr(recorded, '\\');
    if (personnel_slash == nullptr || recorded_slash == nullptr) return true;
    std::string check(install_state.personnel_path, personnel_slash - install_state.personnel_path);
    check += recorded_slash;
    if (exists(check.c_str())) return true;
    enter_full_path(install_state.personnel_path);
    dos_remove(kCopyRecord);
    return false;
}

// Copies the personnel directory next to itself as kadrN.old, the first
// free N, and records the copy in "zelvo.$$".
int copy_personnel_data() {
    if (enter_full_path(install_state.personnel_path) == 0 && valid_copy_recorded()) return 0;

    const char* slash = std::strrchr(install_state.personnel_path, '\\');
    if (slash == nullptr) return 0x211;
    std::string parent(install_state.personnel_path, slash - install_state.personnel_path);
    char copy[TREE_PATH_SIZE] = {};
    for (int n = 0;; ++n) {
        std::snprintf(copy, sizeof copy, "%s\\%s%d%s", parent.c_str(), "kadr", n, ".old");
        if (!exists(copy)) break;
        if (n >= 9999) return 0x211;
    }
    ascii_upper_in_place(copy);
    int result = copy_tree_from(install_state.personnel_path, copy, 0);
    if (result == 0x214) return 0x214;
    if (result != 0) return 0x211;

    enter_full_path(install_state.personnel_path);
    if (DosFile* record = dos_fopen(kCopyRecord, "wt")) {
        dos_fputs(copy, record);
        dos_fclose(record);
    }
    return 0;
}

}  // namespace

int preserve_previous_version() {
    char year_dir[8];
    if (read_year_directory(year_dir) != 0) return 0x213;
    read_network_settings("paths.dbf");

    char save_dir[PATH_BUFFER] = "\\zarp.99";
    save_dialog(save_dir);
    if (install_state.save_previous == 0) return 0;

    char r[TREE_PATH_SIZE], d[TREE_PATH_SIZE];
    full_path(r, install_state.target_letter, root());
    full_path(d, install_state.save_letter, save_dir);
    std::snprintf(install_state.save_path, sizeof install_state.save_path, "%s", d);
    ascii_upper_in_place(install_state.server_path);
    ascii_upper_in_place(install_state.personnel_path);

    const bool network = install_state.network == 1, on_server = install_state.server == 1;
    const bool server_set = install_state.server_path[0] != '\0';
    const bool server_under_root = lies_under(install_state.server_path, r);

    // A save directory inside the installation would be copied into
    // itself, deeper at every level, until the walk gives up.
    std::size_t r_len = std::strlen(r);
    if (lies_under(d, r) && (d[r_len] == '\0' || d[r_len] == '\\')) return 0x20F;

    int result = copy_tree_from(r, d, 0);
    if (result == 0x214) return 0x214;
    if (result != 0) return 0x20F;

    if (server_set && !server_under_root && (!network || !on_server))
        if (remove_year_directories(d, year_dir) != 0) return 0x212;

    if (server_set && (!network || on_server) && !server_under_root) {
        result = copy_tree_from(install_state.server_path, d, 4);
        if (result == 0x214) return 0x214;
        if (result != 0) return 0x210;
    }

    if (install_state.personnel_path[0] != '\0' && !lies_under(install_state.personnel_path, r)) {
        result = copy_personnel_data();
        if (result != 0) return result;
    }

    if (!network && server_set) {
        enter_full_path(install_state.server_path);
        if (read_year_directory(year_dir) != 0) return 0x213;
        dos_printf("PATHdisk=%s\n", install_state.server_path);
        if (remove_year_directories(install_state.server_path, year_dir) != 0) return 0x212;
    }

    if ((!network && !server_set) || (network && on_server) || (network && !on_server && server_under_root)) {
        dos_set_drive(install_state.target_drive);
        change_to_path(root());
        if (read_year_directory(year_dir) != 0) return 0x213;
        dos_printf("PATHdisk=%s\n", r);
        if (remove_year_directories(r, year_dir) != 0) return 0x212;
    }

    dos_set_drive(install_state.save_drive);
    dos_printf("disk=%d\n", install_state.save_drive);
    change_to_path(save_dir);
    char shown[PATH_BUFFER];
    std::snprintf(shown, sizeof shown, "%s", save_dir);
    std::size_t n = std::strlen(shown);
    if (n > 1 && shown[n - 1] == '\\') shown[n - 1] = '\0';
    dos_printf("savedir=%s\n", shown);
    clear_network_settings("paths.dbf");

    dos_set_drive(install_state.target_drive);
    change_to_path(root());
    return 0;
}
