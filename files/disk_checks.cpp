// request_disk, verify_disk_one and check_disk_readable: the diskettes of
// the distribution, asked for by label until the file needed next is on
// the source drive. On a diskette changer the key that answers a prompt
// puts in the diskette that holds the file, as the user's hand would (only
// a file that no diskette of the changer holds leaves the wrong one in),
// and F4 puts the next one in by hand while a prompt waits (the keyboard
// layer does it); after a change the check looks in source_dir again, as
// DOS keeps a drive's directory. The prompt is the answer source's: from
// an answer file there are no prompts, and the changer is searched
// instead.
#include "files/disk_checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "files/path_helpers.h"
#include "messages/report_error.h"
#include "run/answer_source.h"
#include "run/host_options.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/progress.h"
#include "run/run_notes.h"
#include "term/screen.h"
#include "ui/screen_frame.h"
#include "ui/window.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

constexpr uint8_t kStatusAttr = 0xBE;

void show_status() { screen_print(19, 53, kStatusAttr, "   Проверка дисков   "_866); }

// Normal and read-only files count.
bool file_here(const char* name) {
    DosFind find;
    return dos_findfirst(name, &find, DOS_A_NORMAL) == 0;
}

// The file in source_dir on the source drive; a diskette without that
// directory does not hold it.
bool file_on_source(const char* name) {
    dos_set_drive(install_state.source_drive);
    return change_to_path(install_state.source_dir) == 0 && file_here(name);
}

// The changer's search: the diskette that holds the file goes in, as the
// person at a prompt puts it in. false when none does (the diskette that
// was in is in again).
bool insert_diskette_holding(const char* label, const char* name) {
    const int drive = install_state.source_drive;
    const int count = dos_diskette_count(drive);
    for (int i = 1; i < count; ++i) {
        dos_swap_diskette(drive);
        if (file_on_source(name)) {
            progress_line("diskette %s put in drive %c: for %s", label, install_state.source_letter, name);
            return true;
        }
    }
    if (count > 1) dos_swap_diskette(drive);
    return false;
}

// The host's cause of a diskette that is not there: the DOS file looked
// for, the folders or images the drive holds as they were given, and the
// --drive that would supply it.
void note_missing_diskette(const char* file_name) {
    const InstallState& s = install_state;
    const int drive = s.source_drive;
    std::vector<std::string> dirs = dos_drive_dirs(drive);
    for (const DriveOption& o : host_options.drives)
        if (o.drive == drive && o.dirs.size() == dirs.size()) dirs = o.dirs;
    std::string letter(1, s.source_letter);
    std::string dir = std::strcmp(s.source_dir, "\\") == 0 ? "" : s.source_dir;
    std::string held, given;
    for (const std::string& d : dirs) {
        held += (held.empty() ? "" : ", ") + utf8_escaped(d, true);
        given += d + ":";
    }
    std::string where = dirs.size() == 1 ? " is not on the diskette in drive "
                                         : " is on none of the " + std::to_string(dirs.size()) + " diskettes of drive ";
    outcome_host_cause(letter + ":" + cp866_to_utf8(dir) + "\\" + cp866_to_utf8(file_name) + where + letter + ": (" +
                       held + "); give the folder or image that holds it with --drive " + letter + "=" +
                       utf8_escaped(given, true) + "DIR");
}

// A diskette prompt of the keyboard: while it waits, and whether F4 has
// put a diskette in during it; the idle routine it stands in front of.
struct Prompt {
    bool active = false;
    bool swapped = false;
    void (*idle)() = nullptr;
};
Prompt prompt;

constexpr int kDisketteColumn = 28;
constexpr int kDisketteWidth = 24;  // "A: " and at most 20 characters, and a blank

// The name of the diskette now in the source drive, as the changer was
// given it (its folder or image), ASCII, cut to 20 characters.
std::string diskette_name() {
    const int drive = install_state.source_drive;
    const int in = dos_diskette_in(drive);
    std::vector<std::string> dirs = dos_drive_dirs(drive);
    for (const DriveOption& o : host_options.drives)
        if (o.drive == drive && o.dirs.size() == dirs.size()) dirs = o.dirs;
    std::string path = in < static_cast<int>(dirs.size()) ? dirs[in] : "";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return name.substr(0, 20);
}

// Row 24 with the diskette in the drive: a prompt's key line keeps its
// keys around it; the footer gives way to it.
void show_diskette_row() {
    if (!prompt.active || !prompt.swapped) return;
    bool key_line = screen.cells[BOTTOM_ROW][0].ch == 'E' && screen.cells[BOTTOM_ROW][1].ch == 'n';
    if (!key_line) screen_print(BOTTOM_ROW, 0, ATTR_BOTTOM_ROW, std::string(SCREEN_COLS, ' ').c_str());
    char field[kDisketteWidth + 1];
    std::snprintf(field, sizeof field, "%-*s", kDisketteWidth,
                  (std::string(1, install_state.source_letter) + ": " + diskette_name()).c_str());
    screen_print(BOTTOM_ROW, kDisketteColumn, ATTR_BOTTOM_ROW, field);
}

// The key wait's idle routine while a prompt waits: the clock, then the
// diskette's row again over whatever the prompt drew there.
void prompt_idle() {
    if (prompt.idle != nullptr) prompt.idle();
    show_diskette_row();
}

}  // namespace

void disk_prompt_swapped() {
    if (!prompt.active) return;
    prompt.swapped = true;
    show_diskette_row();
}

void request_disk(const char* label, const char* file_name) {
    InstallState& s = install_state;
    dos_set_drive(s.source_drive);
    if (change_to_path(s.source_dir) != 0) report_fatal(0x106, plain);

    std::snprintf(s.detail_line, sizeof s.detail_line, "%s", label);
    // Asked for only when the diskette in the drive lacks the file.
    if (!file_on_source(file_name)) run_notes_diskette(label, file_name);
    answer_source().diskette(label, file_name);

    if (std::strcmp(label, "ДИСК 1"_866) == 0) {
        change_to_path(s.source_dir);
        while (verify_disk_one() != 0x2000) report_error(0x000, enter_or_f10, plain);
    }
}

void request_disk_keyboard(const char* label, const char* file_name) {
    InstallState& s = install_state;
    uint16_t code = 0x004;
    ReportPrompt kind = continue_any_key;
    prompt = Prompt{true, false, key_idle_hook};
    key_idle_hook = prompt_idle;
    while (!file_on_source(file_name)) {
        // Once the key found no diskette of the changer that holds it.
        if (code == 0x000) note_missing_diskette(file_name);
        report_error(code, kind, plain);
        // The changer stands for the user's hand: the key that answers the
        // prompt puts in the diskette that holds the file, when the one in
        // the drive does not and another of the changer does.
        if (!file_on_source(file_name)) insert_diskette_holding(label, file_name);
        show_status();
        code = 0x000;
        kind = enter_or_f10;
        std::snprintf(s.detail_line, sizeof s.detail_line, "%s %c:%s", "Не найден файл"_866, s.source_letter,
                      file_name);
        // A diskette put in during the prompt starts at its root.
        while (change_to_path(s.source_dir), check_disk_readable() != 0) report_error(0x203, enter_or_f10, plain);
    }
    key_idle_hook = prompt.idle;
    prompt = Prompt{};
}

void request_disk_from_file(const char* label, const char* file_name) {
    // Nobody is there to change the diskette: the prompt's code ends the
    // run unless the changer holds the right one.
    while (!file_on_source(file_name))
        if (!insert_diskette_holding(label, file_name)) {
            note_missing_diskette(file_name);
            report_fatal(0x004, plain);
        }
}

uint16_t verify_disk_one() {
    InstallState& s = install_state;
    dos_set_drive(s.source_drive);
    change_to_path(s.source_dir);
    show_status();
    for (int i = 0; i < CONTROL_DISK1_SLOTS && s.control.disk1_files[i][0] != '\0'; ++i) {
        const char* name = s.control.disk1_files[i];
        if (!file_here(name)) {
            std::snprintf(s.detail_line, sizeof s.detail_line, "%s %c:\\%s", "Не найден файл"_866, s.source_letter,
                          name);
            return 0;
        }
    }
    return 0x2000;
}

uint16_t check_disk_readable() {
    dos_set_drive(install_state.source_drive);
    DosFind find;
    if (dos_findfirst("*.*", &find, DOS_A_NORMAL) != 0) return 0x203;
    DosFile* f = dos_fopen(find.name, "rb");
    if (!f) return 0x203;
    dos_fclose(f);
    return 0;
}
