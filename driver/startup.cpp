// The installer's main routine: the DOS command line and source directory,
// and the order of the run. Each step calls the subsystem that owns it;
// this file keeps only the order and the start-up checks. The host side
// (options, the DOS command line made from argv) is cli/'s.
#include "driver/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/scenario_menu.h"
#include "dialogs/target_dialog.h"
#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "driver/answer_sources.h"
#include "driver/completion.h"
#include "driver/drive_recovery.h"
#include "driver/host_setup.h"
#include "driver/install_loop.h"
#include "driver/kit_load.h"
#include "driver/receipt_write.h"
#include "driver/repair.h"
#include "driver/target_analysis.h"
#include "files/disk_checks.h"
#include "files/kit_checks.h"
#include "files/path_helpers.h"
#include "host/host_files.h"
#include "host/long_work.h"
#include "host/self_name.h"
#include "kit/control_file.h"
#include "messages/report_error.h"
#include "run/answer_source.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/progress.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "term/screen.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

constexpr const char* kLogName = "\\ins_info.$$$";
constexpr const char* kWrongPathText = "\nУказан неправильный путь !\nВызов : START.EXE <Путь>\n"_866;

// The control file found in the distribution directory.
struct FoundControl {
    char name[80];
    uint32_t size;
};

// "A:\DIR" (UTF-8) and, in brackets, the host directory it stands for.
std::string where(const char* dos_dir) {
    std::string dos = std::string(1, install_state.source_letter) + ":" + (*dos_dir ? dos_dir : "\\");
    std::string host;
    std::string shown = cp866_to_utf8(dos);
    if (dos_resolve(dos.c_str(), DOS_RESOLVE_EXISTING, &host) == 0) shown += " (" + host + ")";
    return shown;
}

// The wrong call said on standard error in the host's terms, after the
// console text of DOS: what was looked for, where, and what to run instead.
void wrong_call_line(const std::string& what) {
    host_error_line(self_name() + ": " + what +
                    "; start it in the kit's diskette 1, give the kit's directory on drive A: as its argument, or "
                    "map the diskettes with --drive A=DISK1:DISK2 (see " + self_name() + " --help)");
}

// Command line and source directory. false: the wrong-call text has been
// printed and the run ends here, before anything is drawn or logged.
bool check_command_line(int argc, char** argv) {
    char program[sizeof install_state.source_dir + 16];
    std::snprintf(program, sizeof program, "%s", argv[0]);
    ascii_upper_in_place(program);
    install_state.source_letter = program[0];
    install_state.source_drive = static_cast<int16_t>(program[0] - 'A');

    // source_dir: the program path without its file name and drive. A
    // directory too long for the field cannot be returned to later.
    char* last = std::strrchr(program, '\\');
    if (last != nullptr) *last = '\0';
    const char* dir = last == nullptr ? "" : std::strlen(program) >= 2 && program[1] == ':' ? program + 2 : program;
    if (std::strlen(argv[0]) >= sizeof program || std::strlen(dir) >= sizeof install_state.source_dir) {
        dos_printf("%s", kWrongPathText);
        wrong_call_line("the installer's own directory " + cp866_to_utf8(argv[0]) +
                        " is too deep for DOS (at most 79 characters)");
        return false;
    }
    std::memcpy(install_state.source_dir, dir, std::strlen(dir) + 1);
    dos_set_drive(install_state.source_drive);
    change_to_path(install_state.source_dir);

    if (argc < 2) {
        DosFind find;
        if (dos_findfirst("*.###", &find, DOS_A_NORMAL) != 0) {
            dos_printf("%s", "Запуск инсталяции производится .BAT файлом \nНапример : START_B.BAT     \n"_866);
            wrong_call_line("no control file (*.###) in " + where(install_state.source_dir) +
                            ", the directory the installer starts in");
            return false;
        }
        return true;
    }
    // The argument becomes "\%s"; one that would not fit the field is as
    // wrong as one that cannot be entered.
    if (std::strlen(argv[1]) + 2 > sizeof install_state.source_dir) {
        dos_printf("%s", kWrongPathText);
        wrong_call_line("the distribution directory " + cp866_to_utf8(argv[1]) +
                        " is too long for DOS (at most 78 characters)");
        return false;
    }
    if (dos_chdir(argv[1]) != 0) {
        dos_printf("%s", kWrongPathText);
        wrong_call_line("the distribution directory " + cp866_to_utf8(argv[1]) + " cannot be entered from " +
                        where(install_state.source_dir));
        return false;
    }
    std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "\\%s", argv[1]);
    return true;
}

// The control file of the distribution directory: the first "*.###"
// found, or the variant chosen in the scenario menu when there are more.
// false when the user left the menu: the run has changed nothing and ends.
bool find_control_file(FoundControl* found) {
    DosFind find;
    if (dos_findfirst("*.###", &find, DOS_A_NORMAL) != 0) report_fatal(0x100, plain);
    std::snprintf(found->name, sizeof found->name, "%s", find.name);
    found->size = find.size;
    // A second control file means variants: the scenario menu over the
    // first title screen may choose another one. Without "scen.set" the
    // first file found stays in use.
    if (dos_findnext(&find) == 0) {
        title_screen("У С Т А Н О В К А      П Р О Г Р А М М Ы"_866);
        int chosen = scenario_menu(found->name, &found->size);
        win_close();
        if (chosen != 0) {
            screen_clear(0x07);
            cursor_show();
            return false;
        }
    }
    return true;
}

// PATH is emptied for the run; the value found is kept for both ends.
void empty_search_path() {
    const char* path = dos_getenv("PATH");
    std::size_t n = path != nullptr ? std::strlen(path) : 0;
    install_state.saved_path = static_cast<char*>(std::malloc(n + 15));
    if (install_state.saved_path == nullptr) report_fatal(0x101, plain);
    std::memcpy(install_state.saved_path, path != nullptr ? path : "", n + 1);
    dos_putenv("PATH=;");
}

// The log opens in the root of the target drive, else of C:.
void open_log() {
    for (int drive : {static_cast<int>(install_state.target_drive), 2}) {
        if (dos_set_drive(drive) != 0 || dos_chdir("\\") != 0) continue;
        if (dos_reopen_stdout(kLogName, "wt+") == 0) {
            install_state.log_open = true;
            install_state.log_drive = static_cast<int16_t>(drive);
            return;
        }
    }
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s",
                  "Ошибка создания \\ins_info.$$$"_866);
    report_fatal(0x002, with_dos_report);
}

// The distribution: its directory, "start.exe" and the diskette-1 list in it.
void check_distribution() {
    if (dos_set_drive(install_state.source_drive) != 0 || change_to_path(install_state.source_dir) != 0)
        report_fatal(0x106, plain);
    activity_show("   Проверка дисков   "_866);
    screen_refresh();
    DosFind find;
    if (dos_findfirst("start.exe", &find, DOS_A_NORMAL | DOS_A_RDONLY) != 0) {
        std::snprintf(install_state.detail_line, sizeof install_state.detail_line,
                      "%s %c:\\start.exe", "Не найден файл"_866, install_state.source_letter);
        report_fatal(0x000, plain);
    }
    if (change_to_path(install_state.source_dir) != 0) report_fatal(0x106, plain);
    if (verify_disk_one() != 0x2000) report_fatal(0x000, plain);
    kit_checks_disk_one();
}

}  // namespace

// After the target dialog: the entries that stood for the default root
// follow the chosen one.
void follow_chosen_root(const char* default_root) {
    ControlFile& control = install_state.control;
    for (int i = 1; i < CONTROL_ENTRY_SLOTS && control.entries[i].name[0] != '\0'; ++i)
        if (ascii_equal_nocase(control.entries[i].name, default_root))
            std::memcpy(control.entries[i].name, control.entries[0].name, sizeof control.entries[0].name);
}

namespace {

// Long work shows that it lives: the key wait's idle routine (the clock)
// runs between its blocks too, and an unattended run says how far it got.
void show_long_work(const LongWork& work) {
    static uint64_t last_ms = 0;
    uint64_t now = dos_elapsed_ms();
    if (now - last_ms >= 100) {
        last_ms = now;
        if (key_idle_hook != nullptr) key_idle_hook();
        screen_refresh();
    }
    progress_long_work(work);
}

}  // namespace

void register_teardown() {
    win_register_teardown();
    teardown_register(TEARDOWN_ROLL_BACK, [] {
        roll_back_run(rollback_progress);
        receipt_unstage();
    });
    teardown_register(TEARDOWN_TO_ROOT, [] { change_to_path(install_state.control.entries[0].name); });
}

int installer_main(int argc, char** argv) {
    install_state_reset();
    register_teardown();
    answer_sources_choose();
    long_work_hook = show_long_work;
    register_lower_hooks();
    if (!check_command_line(argc, argv)) return 1;
    // A kit its trusted keys refuse is refused before anything is drawn or
    // written, a killed run's journal included.
    kit_checks_open();
    recover_drives();
    repair_begin();

    std::string error;
    if (screen_open(&error) != 0) {
        std::fprintf(stderr, "%s: %s\n", self_name().c_str(), error.c_str());
        return 1;
    }
    video_init();
    FoundControl control{};
    if (!find_control_file(&control)) cancelled_exit();

    install_state.saved_critical_handler = dos_get_critical_handler();
    dos_set_critical_handler(critical_error_handler);
    install_state.critical_handler_installed = true;

    load_control_file(control.name, control.size);
    repair_check_kit();
    support_log_kit(control.name, install_state.control.title);
    answer_source().variant_unasked(control.name, install_state.control.title);
    title_screen(install_state.control.title);

    empty_search_path();

    char default_root[CONTROL_ENTRY_NAME_SIZE];
    std::memcpy(default_root, install_state.control.entries[0].name, sizeof default_root);
    target_dialog(install_state.control.entries[0].name);
    follow_chosen_root(default_root);

    open_log();
    check_distribution();

    analyse_target(default_root);
    run_install_loop();
    run_completion();
}
