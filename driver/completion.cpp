// The completion steps, in the order the run needs them, and the reminder
// screen. A table, server file, clean-up file or "first.ins" that is not
// there is no error: that step is skipped.
#include "driver/completion.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/success_window.h"
#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "driver/receipt_write.h"
#include "driver/repair.h"
#include "files/config_lines.h"
#include "files/file_copy.h"
#include "files/path_helpers.h"
#include "host/host_signals.h"
#include "messages/report_error.h"
#include "run/answer_source.h"
#include "run/install_state.h"
#include "run/progress.h"
#include "run/run_notes.h"
#include "run/shutdown.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/tunes.h"
#include "ui/window.h"

namespace {

enum { MARK_OFFSET = 169, MARK_BLOCK = 512 };

const char* root() { return install_state.control.entries[0].name; }

// The three bytes at offset 169 of a product table: "CRC" for the network
// version, "CSC" otherwise.
void write_mark(const char* table, const char* mode) {
    DosFile* file = dos_fopen(table, mode);
    if (file == nullptr) return;
    const char* mark = install_state.network == 1 ? "CRC" : "CSC";
    if (dos_fseek(file, MARK_OFFSET, SEEK_SET) == 0) dos_fwrite(mark, 1, 3, file);
    dos_fclose(file);
}

// The product table's first block, read and written back with the mark
// set in it: a table shorter than the block keeps its length.
void rewrite_mark_block(const char* table) {
    DosFile* file = dos_fopen(table, "r+b");
    if (file == nullptr) return;
    char block[MARK_BLOCK];
    std::size_t n = dos_fread(block, 1, sizeof block, file);
    const char mark[3] = {'C', install_state.network == 1 ? 'R' : 'S', 'C'};
    for (int i = 0; i < 3; ++i)
        if (MARK_OFFSET + static_cast<std::size_t>(i) < n) block[MARK_OFFSET + i] = mark[i];
    if (dos_fseek(file, 0, SEEK_SET) == 0) dos_fwrite(block, 1, n, file);
    dos_fclose(file);
}

// The three bytes at the mark's place ("" where the table has none), for
// the receipt.
std::string current_mark(const char* table) {
    DosFile* file = dos_fopen(table, "rb");
    if (file == nullptr) return "";
    char mark[3];
    std::string out;
    if (dos_fseek(file, MARK_OFFSET, SEEK_SET) == 0 && dos_fread(mark, 1, 3, file) == 3) out.assign(mark, 3);
    dos_fclose(file);
    return out;
}

// The product table's full DOS path.
std::string product_table_path() {
    std::string full, path = std::string{install_state.target_letter, ':'} + root() + install_state.control.product_table;
    return dos_full_path(path.c_str(), &full) == 0 ? full : path;
}

void network_mark() {
    const char* table = install_state.control.product_table;
    bool dok = ascii_equal_nocase(table, "dok");
    std::vector<const char*> tables = dok ? std::vector<const char*>{"stand55d.dbf", "stand55o.dbf", table}
                                          : std::vector<const char*>{table};
    std::vector<std::string> before;
    for (const char* t : tables) before.push_back(current_mark(t));
    if (dok) {
        write_mark("stand55d.dbf", "r+t");
        write_mark("stand55o.dbf", "r+t");
    } else {
        write_mark(table, "r+b");
    }
    rewrite_mark_block(table);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        std::string full, after = current_mark(tables[i]);
        if (!after.empty() && dos_full_path(tables[i], &full) == 0)
            run_notes.marks.push_back({full, before[i], after});
    }
}

// The clean-up names are full paths under the default root; they are
// moved onto the chosen one. A name with "l00" names the file the install
// loop renamed to "r00".
void clean_up() {
    dos_chdir("\\");
    ControlFile& control = install_state.control;
    for (int i = 0; i < CONTROL_CLEANUP_SLOTS && control.cleanup_files[i][0] != '\0'; ++i) {
        char* name = control.cleanup_files[i];
        if (char* at = std::strstr(name, "l00")) *at = 'r';
        rebase_path(name, root());
        dos_remove(name);
    }
}

// Bare names are used only where the root really is the current
// directory: a root that cannot be entered leaves the step out rather
// than touch a file of that name elsewhere.
void first_installation_marker() {
    if (install_state.install_kind == 1) {
        dos_set_drive(install_state.target_drive);
        dos_chdir("\\");
        if (change_to_path(root()) == 0) dos_remove("first.ins");
        dos_errno = 0;
        dos_chdir("\\");
        return;
    }
    if (change_to_path(root()) != 0) return;
    DosFile* file = dos_fopen("first.ins", "wt");
    if (file == nullptr) return;
    dos_fprintf(file, "%s %s\n", "Первая установка:"_866, date_text(0));
    dos_fclose(file);
}

// The commit point: the completion steps have written their last file.
// A signal that came before it ends the run as every earlier end does,
// rolled back; from here on the installation stands, and a signal at the
// success window or the reminder screen undoes nothing.
void commit_installation() {
    if (host_pending_signal() != 0) fatal_exit();
    receipt_write_at_commit();
    int drive = install_state.target_drive;
    if (dos_journal_commit(&drive) == 0) {
        receipt_settle();
        return;
    }
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s %c:", "Ошибка записи на диск"_866,
                  static_cast<char>('A' + drive));
    report_fatal(0x002, with_dos_report);
}

void reminder_screen() {
    struct Line {
        int row;
        uint8_t attr;
        const char* text;
    };
    static const Line lines[] = {
        {4, ATTR_QUESTION, "               ВНИМАНИЕ !!!               "_866},
        {5, ATTR_BOX_TEXT, "      Убедитесь в наличии следующих       "_866},
        {6, ATTR_BOX_TEXT, "              строк в файлах              "_866},
        {8, ATTR_QUESTION, "              C:\\CONFIG.SYS:             "},
        {9, ATTR_HINT, "                FILES=120                 "},
        {10, ATTR_HINT, "                BUFFERS=30                "},
        {12, ATTR_QUESTION, "             C:\\AUTOEXEC.BAT:            "},
        {13, ATTR_HINT, "             SET CLIPPER=F120             "},
        {14, ATTR_HINT, "   и только для DOS :                     "_866},
        {15, ATTR_HINT, "      C:\\DOS\\SHARE.EXE /L:120 /F:4096   "},
        {17, ATTR_BOX_TEXT, "  Если указанных строк нет, добавьте их   "_866},
        {18, ATTR_BOX_TEXT, "     и перезапустите Ваш компьютер.       "_866},
        {19, ATTR_HINT, "          Нажмите любую клавишу...        "_866},
    };
    win_hline(2, 3, 43, BORDER_DOUBLE, ATTR_FRAME);
    win_hline(21, 3, 43, BORDER_DOUBLE, ATTR_FRAME);
    win_vline(2, 3, 19, BORDER_DOUBLE, ATTR_FRAME);
    win_vline(2, 46, 19, BORDER_DOUBLE, ATTR_FRAME);
    win_print(21, 3, ATTR_FRAME, "╚"_866);
    win_print(21, 46, ATTR_FRAME, "╝"_866);
    cursor_goto(21, 6);
    paint_cells(ATTR_SHADOW_LINE, 42);
    win_fill(3, 4, 20, 45, ' ', ATTR_BOX);
    for (const Line& line : lines) win_print(line.row, 4, line.attr, line.text);
}

}  // namespace

void run_completion() {
    // Nothing is completed, and nothing edited, after a signal.
    end_if_signalled();
    if (dos_set_drive(install_state.source_drive) != 0 || change_to_path(install_state.source_dir) != 0)
        report_fatal(0x106, plain);
    // A repair puts back files and nothing else: no clean-up, no marker,
    // no system file edited; a product table it put back gets its mark.
    bool repair = repair_running();
    dos_set_drive(install_state.target_drive);
    if (change_to_path(root()) == 0) {
        if (!repair || repair_put_back(product_table_path())) network_mark();
        if (!repair && install_state.network == 1 && install_state.server == 1)
            dos_remove(install_state.control.server_file);
    }
    if (!repair) {
        clean_up();
        first_installation_marker();
    }

    if (!(install_state.network == 1 && install_state.server == 1)) {
        activity_show("   Перенос zelvo.*   "_866);
        install_component_files(root(), repair ? repair_components() : nullptr);
        progress_line(progress_form("component files copied into %c:\\", "would copy the component files into %c:\\"),
                      install_state.target_letter);
    }
    end_if_signalled();
    if (!repair) {
        activity_show("    Проверка путей   "_866);
        update_system_files();
        end_if_signalled();
        progress_line(progress_form("C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT checked",
                                    "would check C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT"));
    }
    commit_installation();
    success_tune();
    success_window();
    if (repair)
        progress_line(progress_form("repaired %c:%s", "would repair %c:%s"), install_state.target_letter, root());
    else
        progress_line(progress_form("installed in %c:%s", "would install in %c:%s"), install_state.target_letter, root());

    normal_teardown();
    reminder_screen();
    answer_source().any_key();
    normal_exit();
}
