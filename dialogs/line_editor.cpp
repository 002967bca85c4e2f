// The path line editor, the path checks and the path message box. The
// editor writes through the window layer at the window cursor; the dialogs
// decide where the field is and what happens after each key it returns.
#include "dialogs/line_editor.h"

#include <cstring>
#include <iterator>

#include "dos/dos.h"
#include "run/answer_source.h"
#include "term/keyboard.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/tunes.h"
#include "ui/window.h"

namespace {

constexpr int DRIVE_C = 2;

const char* const path_messages[] = {
    "НЕПРАВИЛЬНО ЗАДАНО ИМЯ ДИСКА. ПОВТОРИТЕ ВВОД."_866,
    "НЕПРАВИЛЬНО ЗАДАН ПУТЬ ДЛЯ УСТАНОВКИ. ПРИМЕР: C:\\ZELVO"_866,
    "НЕ ЗАДАН ПУТЬ ДЛЯ УСТАНОВКИ. ПОВТОРИТЕ ВВОД."_866,
    "НЕТ ТАКОГО ДИСКА. ПОВТОРИТЕ ВВОД."_866,
    "НЕПРАВИЛЬНО ЗАДАН КАТАЛОГ ДЛЯ УСТАНОВКИ. ПОВТОРИТЕ ВВОД."_866,
};
static_assert(std::size(path_messages) == PATH_FAULTS, "one message for each of -1 to -PATH_FAULTS");

// Characters DOS does not take in a path, after the drive.
constexpr const char* forbidden_chars = "*?,;:><\"/|+=[]";

// The field: the whole text and one blank (which wipes a character left by
// a deletion), or from 15 characters on the 15 cells ending at the
// position; then the cursor at the position's cell.
void draw_field(const char* text, int position, int row, int col) {
    int length = static_cast<int>(std::strlen(text));
    win_goto(row, col);
    if (length >= PATH_FIELD_WIDTH) {
        int first = position > PATH_FIELD_WIDTH - 1 ? position - (PATH_FIELD_WIDTH - 1) : 0;
        for (int i = first; i < first + PATH_FIELD_WIDTH; ++i) win_out_char(i < length ? text[i] : ' ');
    } else {
        for (int i = 0; i < length; ++i) win_out_char(text[i]);
        win_out_char(' ');
    }
    win_goto(row, col + (position < PATH_FIELD_WIDTH - 1 ? position : PATH_FIELD_WIDTH - 1));
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The drive of the path exists when it can be made current and its root
// entered. C: is current afterwards either way.
bool drive_present(char letter) {
    int drive = ascii_upper(letter) - 'A';
    dos_set_drive(DRIVE_C);
    dos_set_drive(drive);
    bool present = dos_get_drive() == drive && dos_chdir("\\") == 0;
    dos_set_drive(DRIVE_C);
    return present;
}

// Every name after the drive: up to five characters anything goes;
// longer ones must be 8.3 names with at most one dot.
bool names_acceptable(const char* text) {
    char copy[PATH_BUFFER];
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* rest = nullptr;
    char* piece = strtok_r(copy, "\\", &rest);  // the drive letter and colon
    while ((piece = strtok_r(nullptr, "\\", &rest)) != nullptr) {
        std::size_t length = std::strlen(piece);
        if (length <= 5) continue;
        const char* dot = std::strchr(piece, '.');
        if (dot == nullptr) {
            if (length > 8) return false;
            continue;
        }
        std::size_t stem = static_cast<std::size_t>(dot - piece);
        if (stem > 8 || std::strlen(dot + 1) > 3 || std::strchr(dot + 1, '.') != nullptr) return false;
    }
    return true;
}

// The message box with the keyboard; from an answer file the answer that
// is being checked is refused with the message.
int path_failure(int result) {
    answer_source().path_refused(path_error_text(result));
    return result;
}

}  // namespace

uint16_t edit_path(char* buffer, int limit) {
    int row = 0, col = 0;
    win_get_cursor(&row, &col);
    cursor_show();
    int position = 0;
    for (;;) {
        draw_field(buffer, position, row, col);
        uint16_t key = get_key();
        int length = static_cast<int>(std::strlen(buffer));
        switch (key) {
        case 0x0000:
        case KEY_SPACE:
            break;
        case KEY_ESC:
        case KEY_F10:
            buffer[0] = '\0';
            cursor_hide();
            return key;
        case KEY_ENTER:
        case KEY_TAB:
            cursor_hide();
            return key;
        case KEY_BACKSPACE:
            if (position > 0) {
                std::memmove(buffer + position - 1, buffer + position, length - position + 1);
                --position;
            }
            break;
        case KEY_LEFT:
            if (position > 0) --position;
            break;
        case KEY_RIGHT:
            if (position < length) ++position;
            break;
        case KEY_DEL:
            if (position < length) std::memmove(buffer + position, buffer + position + 1, length - position);
            break;
        default: {
            if (position >= limit) break;
            unsigned char ch = key & 0xFF;
            if (ch >= 0x20 && ch <= 0x7E) {
                buffer[position] = static_cast<char>(ch);
                if (position == length) buffer[position + 1] = '\0';
                ++position;
            } else {
                reject_beep();
            }
            if (position == limit) {
                buffer[position] = '\0';
                cursor_hide();
            }
            break;
        }
        }
    }
}

const char* path_error_text(int result) {
    if (result > -1 || result < -PATH_FAULTS) return nullptr;
    return path_messages[-result - 1];
}

int validate_path(char* buffer) {
    // C: is current after every call, also when a check before the drive's
    // fails.
    dos_set_drive(DRIVE_C);
    if (!ascii_letter(buffer[0])) return path_failure(-1);
    if (buffer[1] != ':' || buffer[2] != '\\') return path_failure(-2);
    if (buffer[3] == '\0') return path_failure(-3);
    std::size_t length = std::strlen(buffer);
    if (buffer[length - 1] != '\\' && length + 1 < PATH_BUFFER) {
        buffer[length] = '\\';
        buffer[length + 1] = '\0';
    }
    if (!drive_present(buffer[0])) return path_failure(-4);
    if (std::strpbrk(buffer + 3, forbidden_chars) != nullptr) return path_failure(-5);
    if (!names_acceptable(buffer)) return path_failure(-5);
    return 0;
}

void show_path_error(const char* message) {
    cursor_hide();
    int width = static_cast<int>(std::strlen(message)) + 10;
    int left = (80 - width) / 2;
    if (!win_open(8, left, 12, left + width, BORDER_SINGLE, ATTR_ERROR_BORDER, ATTR_FIELD)) return;
    win_shadow(ATTR_ERROR_SHADOW);
    win_print(1, 5, ATTR_FIELD, message);
    reject_beep();
    get_key();
    win_close();
}
