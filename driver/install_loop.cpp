// The install loop over the entry table. It keeps the diskette number and
// the month of work for one walk; the network workstation filter state
// lives in install_state because its two flags span entries. What an
// archive or a plain file turns into is files/file_copy's; a run cut off
// half-way is undone by the DOS layer's journal, never resumed.
#include "driver/install_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbf/settings.h"
#include "dos/dos.h"
#include "driver/repair.h"
#include "files/disk_checks.h"
#include "files/file_copy.h"
#include "files/kit_checks.h"
#include "files/path_helpers.h"
#include "kit/control_file.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "run/progress.h"
#include "run/run_notes.h"
#include "run/shutdown.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"

namespace {

constexpr const char* kUnpackingText = "Распаковка программы "_866;
constexpr const char* kMonthKey = "ТЕКУЩИЙ МЕСЯЦ РАБОТЫ"_866;
constexpr const char* kYearKey = "ТЕКУЩИЙ ГОД         "_866;

// One walk's own state.
struct LoopState {
    int disk_number;  // the diskette believed to be in the source drive
    int month;        // month of work, read at the first month directory
};

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The workstation of a network whose server paths are known installs only
// the top-level and the shared directories.
bool workstation_filter_on() {
    return install_state.network == 1 && install_state.server == 0 && install_state.workstation_paths != 0;
}

[[noreturn]] void damaged_control_file() { report_fatal(0x107, plain); }

// entry_dir := the entry's name with the names of its parents in front.
// A parent that names no directory entry, parents in a loop or a path
// longer than entry_dir holds mean a damaged control file.
void build_entry_dir(const ControlEntry& entry, int parent) {
    const ControlFile& control = install_state.control;
    std::string path = entry.name;
    for (int steps = 0; parent != 0; ++steps) {
        int found = -1;
        for (int i = 0; i < control.entry_count && found < 0; ++i)
            if ((control.entries[i].flags & ENTRY_IS_FILE) == 0 &&
                decode_entry_flags(control.entries[i].flags).dir_id == parent)
                found = i;
        if (found < 0 || steps > control.entry_count) damaged_control_file();
        path = control.entries[found].name + path;
        if (path.size() >= sizeof install_state.entry_dir) damaged_control_file();
        parent = decode_entry_flags(control.entries[found].flags).parent_id;
    }
    if (path.size() >= sizeof install_state.entry_dir) damaged_control_file();
    std::memcpy(install_state.entry_dir, path.c_str(), path.size() + 1);
}

[[noreturn]] void directory_not_made() {
    // A detail too long for its line is cut.
    char detail[sizeof install_state.entry_dir + 32];
    std::snprintf(detail, sizeof detail, "%s %c\\%s", "Ошибка создания"_866, install_state.target_letter,
                  install_state.entry_dir);
    std::size_t n = std::min(std::strlen(detail), sizeof install_state.detail_line - 1);
    std::memcpy(install_state.detail_line, detail, n);
    install_state.detail_line[n] = '\0';
    report_fatal(0x005, with_dos_report);
}

void directory_entry(ControlEntry& entry, LoopState& loop) {
    EntryFlags f = decode_entry_flags(entry.flags);
    dos_printf("%s %s\n", "Директория"_866, entry.name);
    if (workstation_filter_on()) {
        install_state.dir_is_top = f.parent_id == 0 ? 1 : 0;
        install_state.dir_is_shared = contains(entry.name, "BUF") || contains(entry.name, "buf") ||
                                      contains(entry.name, "SOURCE") || contains(entry.name, "source");
        if (!install_state.dir_is_top && !install_state.dir_is_shared) return;
    }
    if (f.entry_kind == 2) {
        change_to_path(install_state.entry_dir);
        if (loop.month == 0) loop.month = read_setting_number("paths.dbf", kMonthKey, 1, 2);
        patch_number_suffix(entry.name, loop.month);
    } else if (f.entry_kind == 3) {
        patch_number_suffix(entry.name, read_setting_number("paths.dbf", kYearKey, 1, 2));
    }
    build_entry_dir(entry, f.parent_id);

    dos_set_drive(install_state.target_drive);
    make_path(install_state.entry_dir);
    if (change_to_path(install_state.entry_dir) != 0) directory_not_made();
    progress_line(progress_form("directory %c:%s", "would make directory %c:%s"), install_state.target_letter,
                  install_state.entry_dir);
}

// The kit's variants choose between a new-format data file and the
// old-format archive by the flags of the target analysis. Names compare
// exactly, as the kits write them.
bool variant_skips(const char* name) {
    char cwd[80];
    std::string full(1, static_cast<char>('A' + dos_get_drive()));
    full += ':';
    if (dos_getcwd(dos_get_drive(), cwd, sizeof cwd) == 0) full += cwd;
    full.resize(std::min<std::size_t>(full.size(), 80));
    const char* path = full.c_str();
    bool newot = install_state.newot_ready != 0, newanal = install_state.newanal_ready != 0,
         newbudg = install_state.newbudg_ready != 0;
    return (std::strcmp(name, "zelvo_fn.dat") == 0 && contains(path, "\\NEWOT") && !newot) ||
           (std::strcmp(name, "zelvo_fo.let") == 0 && newot) ||
           (std::strcmp(name, "zelvo_an.dat") == 0 && contains(path, "\\NEWANAL") && !newanal) ||
           (std::strcmp(name, "zelvo_fa.let") == 0 && newanal) ||
           (std::strcmp(name, "zelvo_an.dat") == 0 && contains(path, "\\NEWBUDG") && !newbudg) ||
           (std::strcmp(name, "zelvo_fa.let") == 0 && newbudg);
}

// The answer letter of an archive by its policy, or 0 when the entry is
// skipped on this kind of installation.
char policy_answer(int policy) {
    bool update = install_state.install_kind == 1;
    switch (policy) {
    case 0: return 'N';
    case 1: return update ? 0 : 'Y';
    case 2: return 'Y';
    default: return update ? 'N' : 0;
    }
}

// A plain file ending in .l00 is installed as .r00.
void rename_l00(const char* name) {
    const char* at = std::strstr(name, "l00");
    if (at == nullptr) return;
    char renamed[CONTROL_ENTRY_NAME_SIZE];
    std::snprintf(renamed, sizeof renamed, "%s", name);
    renamed[at - name] = 'r';
    std::string full;
    if (dos_rename(name, renamed) == 0 && dos_full_path(renamed, &full) == 0) run_notes_plain(full, name);
}

void ask_for_disk(int number, const char* name) {
    char label[24];
    std::snprintf(label, sizeof label, "%s %1d", "ДИСК"_866, number);
    request_disk(label, name);
    activity_show(kUnpackingText);
}

void file_entry(int j, const ControlEntry& entry, LoopState& loop) {
    if (workstation_filter_on() && !install_state.dir_is_top && !install_state.dir_is_shared) return;
    bool archive = contains(entry.name, "let") || contains(entry.name, "dat");
    // A repair puts back what the receipt lists and asks for no other
    // diskette; an entry it leaves out leaves the current directory where
    // an update would (the year directories read it).
    if (repair_running() && !repair_takes(entry, archive)) {
        dos_set_drive(install_state.target_drive);
        change_to_path(archive ? install_state.entry_dir : install_state.control.entries[0].name);
        return;
    }
    if (dos_set_drive(install_state.source_drive) != 0 || change_to_path(install_state.source_dir) != 0)
        report_fatal(0x106, plain);

    int policy = decode_entry_flags(entry.flags).entry_kind & 3;
    bool not_needed = !repair_running() && ((install_state.install_kind == 1 && policy == 1) || policy == 3);
    std::string found;
    if (!not_needed && dos_search_path(entry.name, &found) != 0) ask_for_disk(++loop.disk_number, entry.name);

    // Never unpack into another directory than the entry's.
    dos_set_drive(install_state.target_drive);
    if (change_to_path(install_state.entry_dir) != 0) directory_not_made();
    if (variant_skips(entry.name)) {
        if (repair_running()) repair_taken();
        return;
    }

    if (archive) {
        char answer = repair_running() ? 'Y' : policy_answer(policy);
        if (answer == 0) return;
        kit_checks_source(entry.name);
        unpack_archive(entry.name, answer);
        if (repair_running()) repair_taken();
        progress_line(progress_form("unpacked %s (diskette %d, entry %d of %d) in %c:%s",
                                    "would unpack %s (diskette %d, entry %d of %d) in %c:%s"),
                      entry.name, loop.disk_number, j, install_state.control.entry_count, install_state.target_letter,
                      install_state.entry_dir);
        return;
    }
    kit_checks_source(entry.name);
    copy_distribution_file(entry.name);
    dos_set_drive(install_state.target_drive);
    if (change_to_path(install_state.control.entries[0].name) == 0) rename_l00(entry.name);
}

}  // namespace

void run_install_loop() {
    LoopState loop{1, 0};
    request_disk("ДИСК 1"_866, "start.exe");
    activity_show(kUnpackingText);
    ControlFile& control = install_state.control;
    for (int j = 0; j < control.entry_count; ++j) {
        end_if_signalled();
        ControlEntry& entry = control.entries[j];
        if (entry.flags & ENTRY_IS_FILE)
            file_entry(j, entry, loop);
        else
            directory_entry(entry, loop);
    }
}
