// The target analysis: fresh installation or update, the compatibility
// tables, the install-time questions, "version", free space and control
// flags, in the order the run needs them. The version numbers come from
// existing/installed_version, the settings from dbf/settings; keeping the
// previous version is existing/previous_version's.
#include "driver/target_analysis.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dbf/settings.h"
#include "dos/dos.h"
#include "driver/repair.h"
#include "existing/installed_version.h"
#include "existing/previous_version.h"
#include "files/path_helpers.h"
#include "messages/report_error.h"
#include "run/answer_source.h"
#include "run/answers.h"
#include "run/install_state.h"
#include "run/shutdown.h"
#include "term/screen.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/tunes.h"
#include "ui/window.h"

namespace {

constexpr uint8_t kListBorderAttr = 0x03;

bool kit_is(const char* table) { return ascii_equal_nocase(install_state.control.product_table, table); }

// Found through the search path: the current directory (the root), then
// the root of the current drive, PATH being empty during the run.
bool present(const char* name) {
    std::string found;
    return dos_search_path(name, &found) == 0;
}

const char* root() { return install_state.control.entries[0].name; }

bool normal_file_here(const char* mask) {
    DosFind find;
    dos_errno = 0;
    return dos_findfirst(mask, &find, DOS_A_NORMAL) == 0;
}

// Whether a lookup that just failed found nothing, or could not look: only
// the first makes a root empty. Taking an unreadable installation for an
// empty one would install afresh over its data.
void absent_or_refuse() {
    if (dos_errno == DOS_EZERO || dos_errno == DOS_ENOFILE || dos_errno == DOS_ENOPATH || dos_errno == DOS_ENMFILE)
        return;
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", root());
    report_fatal(0x001, with_dos_report);
}

int version_of(const char* table, const char* row) { return read_installed_version(table, row); }

// The default root names \ZELVO or \BUDGET; the control file writes it
// with the trailing backslash of every directory entry, or without.
bool default_root_is(const char* default_root, const char* name) {
    std::size_t n = std::strlen(name);
    if (std::strlen(default_root) < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (ascii_upper(default_root[i]) != ascii_upper(name[i])) return false;
    const char* rest = default_root + n;
    return rest[0] == '\0' || (rest[0] == '\\' && rest[1] == '\0');
}

[[noreturn]] void refuse(uint16_t code) { report_fatal(code, plain); }

// The root does not exist, holds no normal file, or lacks the table of
// the kit "stand55k.dbf"; dos_errno tells a lookup that found nothing.
bool root_looks_fresh() {
    dos_set_drive(install_state.target_drive);
    dos_chdir("\\");
    dos_errno = 0;
    return change_to_path(root()) != 0 || !normal_file_here("*.*") ||
           (kit_is("stand55k.dbf") && !normal_file_here("stand55k.dbf"));
}

// Fresh (2) or update (1), from what the root holds: a run cut off
// half-way was undone at start-up, so the root is as before that run.
int decide_install_kind() {
    // A second look must agree before the root counts as missing or
    // empty: one failed read is not to install afresh over a live
    // installation.
    bool fresh = root_looks_fresh() && root_looks_fresh();
    if (fresh) absent_or_refuse();
    change_to_path(root());
    if (fresh) return 2;
    if (!normal_file_here("stand0*.dbf") && !normal_file_here("stand55*.dbf")) {
        std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", root());
        refuse(0x008);
    }
    return 1;
}

void first_compatibility_table(const char* default_root) {
    if (kit_is("stand55w.dbf") && present("stand55b.dbf")) refuse(0x10D);
    if (kit_is("stand55b.dbf") && present("stand55w.dbf")) refuse(0x10E);
    if (kit_is("stand55b.dbf") && present("stand55b.dbf") && version_of("stand55b.dbf", "1  ") < 64) refuse(0x10C);
    if (kit_is("convert") && present("stand55b.dbf") && version_of("stand55b.dbf", "1  ") < 96) refuse(0x111);
    if (kit_is("stand551.dbf")) {
        if (default_root_is(default_root, "\\ZELVO") &&
            (!present("stand55b.dbf") || version_of("stand55b.dbf", "1  ") < 101))
            refuse(0x113);
        if (default_root_is(default_root, "\\BUDGET") &&
            (!present("stand55w.dbf") || version_of("stand55w.dbf", "37 ") < 101))
            refuse(0x114);
    }
}

void second_compatibility_table() {
    if (kit_is("stand55t.dbf") && (!present("stand55t.dbf") || version_of("stand55t.dbf", "3  ") <= 96)) refuse(0x112);
    if (kit_is("stand55#.dbf") && present("stand55b.dbf")) refuse(0x10F);
    if (kit_is("stand55d.dbf") && present("stand55w.dbf")) refuse(0x110);
    if (kit_is("stand55n.dbf") && present("stand55z.dbf") && version_of("stand55z.dbf", "2  ") < 92) refuse(0x109);
}

// The last entry of that name above entry 0, or null.
ControlEntry* last_entry_named(const char* name) {
    ControlFile& control = install_state.control;
    for (int i = control.entry_count - 1; i > 0; --i)
        if (ascii_equal_nocase(control.entries[i].name, name)) return &control.entries[i];
    return nullptr;
}

// The answer letter follows the digits of the version text, so that no
// digit is lost: 96Y, 9Y, 101Y.
void append_answer_letter(char letter) {
    std::size_t n = std::strlen(install_state.version_text);
    if (n + 1 >= sizeof install_state.version_text) return;
    install_state.version_text[n] = letter;
    install_state.version_text[n + 1] = '\0';
}

// One of the two document-form questions, asked of the answer source:
// true for " ДА ".
bool ask(AnswerKey key, const char* asks, const char* const lines[5]) {
    bool yes = answer_source().question(key, asks, lines);
    answer_taken(key, yes ? 1 : 0);
    return yes;
}

void forms_question() {
    static const char* const lines[5] = {
        "              ВНИМАНИЕ !!!               "_866, "                                         ",
        "       Обновить формы документов?        "_866, "                                         ",
        "                                         ",
    };
    ControlEntry* entry = last_entry_named("eat_dy.let");
    if (entry == nullptr || !kit_is("stand55e.dbf") || !present("stand0e.dbf")) return;
    bool yes = ask(ANSWER_UPDATE_FORMS, "whether to update the document forms", lines);
    entry->flags = yes ? 0x6000 : 0x4000;
    append_answer_letter(yes ? 'Y' : 'N');
}

void inventory_question() {
    static const char* const lines[5] = {
        "              ВНИМАНИЕ !!!               "_866, "   Обновлять новые формы документов:     "_866,
        "  инвентаризационные описи основных      "_866, "  средств, нематериальных активов и      "_866,
        "   товарно-материальных ценностей ?      "_866,
    };
    ControlEntry* entry = last_entry_named("inv_dy.dat");
    if (entry == nullptr || !kit_is("stand55i.dbf") || !present("stand0i.dbf")) return;
    entry->flags = ask(ANSWER_UPDATE_INVENTORY, "whether to update the inventory forms", lines) ? 0x6000 : 0x4000;
}

void choice_flags() {
    if (kit_is("stand55o.dbf")) install_state.newot_ready = present("stand0o.dbf") ? 1 : 0;
    if (kit_is("stand55a.dbf") && present("stand55a.dbf"))
        install_state.newanal_ready = version_of("stand55a.dbf", "17 ") >= 82 ? 1 : 0;
    if (kit_is("stand550.dbf")) install_state.newbudg_ready = present("stand550.dbf") ? 1 : 0;
}

// "version" in the root holds the version text, without line end; a file
// that cannot be made is left out.
void write_version_file() {
    dos_set_drive(install_state.target_drive);
    change_to_path(root());
    DosFile* file = dos_fopen("version", "wb");
    if (file != nullptr) {
        dos_fwrite(install_state.version_text, 1, std::strlen(install_state.version_text), file);
        dos_fclose(file);
    }
    change_to_path(root());
}

void update_checks(const char* default_root) {
    if (install_state.network == 1 && install_state.server == 0)
        install_state.workstation_paths = read_network_settings("paths.dbf");
    install_state.installed_version = version_of(install_state.control.product_table, install_state.control.version_row);
    std::snprintf(install_state.version_text, sizeof install_state.version_text, "%d", install_state.installed_version);

    first_compatibility_table(default_root);
    forms_question();
    inventory_question();
    choice_flags();
    second_compatibility_table();

    if (kit_is("stand55z.dbf") && install_state.installed_version < 96) {
        int code = preserve_previous_version();
        if (code != 0) refuse(static_cast<uint16_t>(code));
    }
    if (ascii_equal_nocase(install_state.control.version_keyword, "version")) write_version_file();
    activity_show("   Проверка дисков   "_866);
}

void free_space(int32_t required_kb) {
    uint32_t free_kb = 0;
    int verdict = check_free_space(install_state.target_drive, required_kb, &free_kb);
    install_state.space_weighed = true;
    install_state.space_needed_kb = required_kb;
    install_state.space_found_kb = free_kb;
    if (verdict == 0x2000) return;
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s %c %s %d %s", "На диске"_866,
                  install_state.target_letter, "необходимо еще"_866,
                  static_cast<int16_t>(required_kb - static_cast<int32_t>(free_kb)), "Кбайт"_866);
    refuse(0x003);
}

// A repair works over the installation its receipt describes: an update
// with no check that refuses one, no question, no previous version kept
// and no version file written.
void repair_analysis() {
    install_state.install_kind = 1;
    dos_set_drive(install_state.target_drive);
    dos_chdir("\\");
    change_to_path(root());
    if (install_state.network == 1 && install_state.server == 0)
        install_state.workstation_paths = read_network_settings("paths.dbf");
    choice_flags();
    activity_show("   Проверка дисков   "_866);
}

void control_flags() {
    int16_t flags = install_state.control.control_flags;
    if (install_state.install_kind == 1) {
        if ((flags & KIT_MAY_OVERLAY) == 0) refuse(0x104);
        bool known_server = install_state.network == 1 && install_state.server == 0 && install_state.workstation_paths != 0;
        if (check_installation_used(root()) == INSTALLATION_UNUSED && !known_server) refuse(0x10B);
        return;
    }
    if (flags & KIT_NEEDS_ACCOUNTING) refuse(0x108);
    if (flags & KIT_NEEDS_PAYROLL) refuse(0x109);
    if (flags & KIT_UPDATE_ONLY) refuse(0x103);
}

}  // namespace

int check_free_space(int drive, int32_t required_kb, uint32_t* free_kb) {
    // An unmapped drive has no room at all.
    DosDiskFree df{};
    *free_kb = 0;
    if (dos_get_disk_free(drive, &df) == 0)
        *free_kb = df.avail_clusters * df.bytes_per_sector * df.sectors_per_cluster / 1024;
    return static_cast<int64_t>(*free_kb) >= required_kb ? 0x2000 : 1;
}

int ask_question(const char* const lines[5]) {
    static const char* const answers[] = {" ДА "_866, " НЕТ "_866, nullptr};
    alert_beep();
    char bottom[81];
    std::snprintf(bottom, sizeof bottom, "%71s%s", "", "F10.Выход"_866);
    screen_print(BOTTOM_ROW, 0, ATTR_BOTTOM_ROW, bottom);
    screen_print(BOTTOM_ROW, STATUS_F10_COLUMN, ATTR_KEY_NAME, "F10");
    frame_box(FRAME_QUESTION_BOX);
    for (int i = 0; i < 5; ++i) win_print(13 + i, 5, i == 0 ? ATTR_QUESTION : ATTR_BOX_TEXT, lines[i]);
    int answer = pick_list(19, 15, 20, 36, BORDER_BLANK, kListBorderAttr, ATTR_HINT, ATTR_FIELD, answers, 1, nullptr);
    if (answer != 0 && answer != 1) fatal_exit();
    frame_box_wipe();
    footer_show();
    return answer;
}

void analyse_target(const char* default_root) {
    ControlFile& control = install_state.control;
    if (repair_running()) {
        repair_analysis();
        return;
    }
    install_state.install_kind = static_cast<int16_t>(decide_install_kind());
    int32_t required_kb = control.kb_fresh;
    if (install_state.install_kind == 1) {
        required_kb = control.kb_update;
        update_checks(default_root);
    }
    free_space(required_kb);
    control_flags();
}
