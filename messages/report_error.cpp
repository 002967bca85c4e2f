// report_error: the alert, the message box, its answer, the log entry and
// the fatal end. The texts are in message_tables.cpp, the footer that comes
// back after a report in ui/screen_frame.cpp, the alert's notes in
// ui/tunes.cpp.
#include "messages/report_error.h"

#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "messages/message_tables.h"
#include "messages/program_name.h"
#include "run/answer_source.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "ui/screen_frame.h"
#include "ui/tunes.h"
#include "ui/window.h"

namespace {

enum : uint8_t {
    BOX_BORDER_ATTR = 0x13,
    BOX_TEXT_ATTR = 0x4F,
    BOX_DETAIL_ATTR = 0x4E,
    BOX_PROMPT_ATTR = 0x4B,
};

// The text of a code, or null when its category or row has none. A row
// the catalogue leaves empty or an index past its table is no text to
// show: such a code is reported as an unknown one.
const char* catalogue_text(uint16_t code) {
    unsigned row = code & 0xFF;
    const char* text = nullptr;
    switch (code >> 8) {
        case 0x00: text = row < MESSAGES_0_ROWS ? messages_0[row] : nullptr; break;
        case 0x01: text = row < MESSAGES_1_ROWS ? messages_1[row] : nullptr; break;
        case 0x02: text = row < MESSAGES_2_ROWS ? messages_2[row] : nullptr; break;
        default: break;
    }
    return text;
}

// "Неизвестная ошибка: 0x" completed with the code's four hex digits.
const char* unknown_text(uint16_t code) {
    std::size_t len = std::strlen(unknown_code_text);
    std::snprintf(unknown_code_text + len - 4, 5, "%4.4x", code);
    return unknown_code_text;
}

const char* dos_error_text(int number) {
    if (number < 0 || number >= DOS_ERROR_TEXT_ROWS) return dos_error_texts[DOS_UNKNOWN_ERROR_ROW];
    return dos_error_texts[number];
}

int count_lines(const char* text) {
    int n = 1;
    for (const char* p = text; *p; ++p) n += *p == '\n';
    return n;
}

// Centres one line of the box, or leaves its row empty when it is wider
// than the box.
void box_line(int row, uint8_t attr, const char* line, std::size_t length) {
    if (length > MESSAGE_LINE_WIDTH) return;
    char buf[MESSAGE_LINE_WIDTH + 1];
    std::memcpy(buf, line, length);
    buf[length] = '\0';
    win_center(row, attr, buf);
}

}  // namespace

void report_error(uint16_t code, ReportPrompt prompt, ReportMode mode) {
    if (mode == silent) return;
    // The error number the caller's failure left; nothing this routine does
    // may change what is shown and logged.
    const int errno_at_call = dos_errno;

    alert_beep();

    const char* text = catalogue_text(code);
    if (text == nullptr) {
        text = unknown_text(code);
        prompt = exit_any_key;
    }
    if (code == 0x10B) {
        // Its text is the writable copy behind row 0x0B of messages_1.
        fill_program_name(message_10b_text, message_10b_text_size);
        text = message_10b_text;
    }

    const bool with_detail = code < 0x100;
    const bool with_dos = mode == with_dos_report;
    const std::size_t detail_len = strnlen(install_state.detail_line, sizeof install_state.detail_line);
    char dos_line[80];
    std::snprintf(dos_line, sizeof dos_line, "DOS report: %s (%2d)", dos_error_text(errno_at_call),
                  errno_at_call);

    int n = count_lines(text) + (with_detail ? 1 : 0) + (with_dos ? 1 : 0);
    int row = 1, extra = 0;
    if (n >= 5) {
        row = 0;
        extra = n - 5;
    }

    // The log is whole on disk while the box waits (a user may end the run
    // there in any way).
    dos_stdout_flush();
    bool box_open = win_open(13, 1, 21 + extra, 49, BORDER_DOUBLE, BOX_BORDER_ATTR, BOX_TEXT_ATTR) != 0;
    if (box_open) {
        if (with_detail) box_line(row++, BOX_DETAIL_ATTR, install_state.detail_line, detail_len);
        for (const char* line = text;; ++row) {
            const char* end = std::strchr(line, '\n');
            std::size_t length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
            box_line(row, BOX_TEXT_ATTR, line, length);
            if (end == nullptr) break;
            line = end + 1;
        }
        ++row;
        if (with_dos) box_line(row++, BOX_TEXT_ATTR, dos_line, std::strlen(dos_line));
        if (prompt == continue_any_key || prompt == exit_any_key)
            win_center(extra + 5, BOX_PROMPT_ATTR, prompt_texts[prompt == exit_any_key ? 1 : 0]);
    }
    if (prompt == enter_or_f10) {
        screen_print(BOTTOM_ROW, 0, ATTR_BOTTOM_ROW, choice_line);
        screen_print(BOTTOM_ROW, 0, ATTR_KEY_NAME, "Enter");
        screen_print(BOTTOM_ROW, CHOICE_F10_COLUMN, ATTR_KEY_NAME, "F10");
    }

    // The key of the answer source, or from an answer file nobody's: a
    // notice goes on, and every report that would wait for an answer ends
    // the run as F10 would. A signal during a key wait ends the run inside
    // get_key.
    const char* detail = with_detail ? install_state.detail_line : nullptr;
    std::string shown = outcome_message_line(code, detail, text, false, with_dos ? dos_line : nullptr);
    // Logged before the wait, so that a run killed at the box names it.
    support_log_box_shown(shown);
    uint16_t key = answer_source().message_box(code, detail, text, prompt == continue_any_key);
    support_log_report(shown, key);

    if (prompt != continue_any_key) {
        if (with_detail) dos_printf("%.*s\n", static_cast<int>(detail_len), install_state.detail_line);
        dos_printf("Error! Type=%4x, Errno=%d\n", code, errno_at_call);
        dos_printf("%s", text);
        if (with_dos) dos_printf("%s\n", dos_line);
        if (prompt == exit_any_key || key == KEY_F10) {
            outcome_note_message(code, detail, text, with_dos ? dos_line : nullptr);
            fatal_exit();
        }
    }

    // The cause was this report's: the next one has its own, or none.
    outcome_host_cause_clear();
    if (box_open) win_close();
    footer_show();
}

void report_fatal(uint16_t code, ReportMode mode) {
    report_error(code, exit_any_key, mode == silent ? plain : mode);
    fatal_exit();  // not reached: exit_any_key ends the run inside the report
}
