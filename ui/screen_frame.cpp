// The screen frame: the title screen, the framed boxes of the dialogs, the
// clock that runs while a key is awaited, and the bottom row. The message
// box of report_error is drawn elsewhere and puts the footer back here.
#include "ui/screen_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "term/screen.h"
#include "text/cp866.h"
#include "ui/window.h"

namespace {

constexpr const char* footer_866 =
    "        Компания ЗЕЛВО   *   Программа установки бухгалтерских программ         "_866;
static_assert(std::string_view(footer_866).size() == 80);

constexpr const char* status_row_866 =
    "Enter.Выбор"
    "                                                            "
    "F10.Выход"_866;
static_assert(std::string_view(status_row_866).size() == 80);
static_assert(std::string_view(status_row_866).substr(STATUS_F10_COLUMN, 3) == std::string_view("F10"));

const char* const month_genitive[12] = {
    "Января"_866,  "Февраля"_866, "Марта"_866,    "Апреля"_866,  "Мая"_866,    "Июня"_866,
    "Июля"_866,    "Августа"_866, "Сентября"_866, "Октября"_866, "Ноября"_866, "Декабря"_866,
};

const char* const weekday_names[7] = {
    "ВОСКРЕСЕНЬЕ"_866, "ПОНЕДЕЛЬНИК"_866, "ВТОРНИК"_866, "СРЕДА"_866,
    "ЧЕТВЕРГ"_866,     "ПЯТНИЦА"_866,     "СУББОТА"_866,
};

// The clock's colour state: the tick count of the last colour change and
// the colour step of the product word.
uint32_t last_colour_ticks = 0;
int colour_step = 0;

// A box without its inside: lines, joined corners, shadow column, shadowed
// bottom line.
void frame_box_lines(const FrameBox& b) {
    win_hline(b.top, b.left, b.line_length, BORDER_DOUBLE, ATTR_FRAME);
    win_hline(b.bottom, b.left, b.line_length, BORDER_DOUBLE, ATTR_FRAME);
    win_vline(b.top, b.left, b.bottom - b.top + 1, BORDER_DOUBLE, ATTR_FRAME);
    win_vline(b.top, b.right, b.bottom - b.top + 1, BORDER_DOUBLE, ATTR_FRAME);
    win_vline(b.top + 1, b.right + 1, b.bottom - b.top, BORDER_BLANK, ATTR_SHADOW);
    // Window row r is screen row r + 1 in the title screen.
    cursor_goto(b.bottom + 1, b.shadow_col);
    paint_cells(ATTR_SHADOW_LINE, b.shadow_len);
}

void box_fill(const FrameBox& b) {
    win_fill(b.top + 1, b.left + 1, b.bottom - 1, b.right - 1, ' ', ATTR_BOX);
}

// Prints `text` centred on window column 61 of the date box; an odd extra
// character falls to the right.
void date_box_print(int row, const char* text) {
    int len = static_cast<int>(std::strlen(text));
    win_print(row, 61 - len / 2, ATTR_BOX_TEXT, text);
}

void draw_date() {
    DosDate date{};
    dos_get_date(&date);
    char line[40] = {};
    const char* month = date.month >= 1 && date.month <= 12 ? month_genitive[date.month - 1] : "";
    std::snprintf(line, sizeof line, " %2d %s %4d %s", date.day, month, date.year, "г."_866);
    date_box_print(14, line);

    char weekday[20] = {};
    if (date.weekday >= 0 && date.weekday <= 6)
        std::snprintf(weekday, sizeof weekday, "%s", weekday_names[date.weekday]);
    date_box_print(16, weekday);
}

}  // namespace

const FrameBox frame_boxes[FRAME_BOX_KINDS] = {
    /* FRAME_DATE_BOX */ {12, 20, 50, 73, 23, 53, 22},
    /* FRAME_DIALOG_BOX */ {12, 20, 4, 46, 42, 7, 41},
    /* FRAME_SUCCESS_BOX */ {12, 20, 4, 46, 43, 6, 42},
    /* FRAME_QUESTION_BOX */ {12, 20, 3, 46, 43, 6, 42},
};

const char* const footer_text = footer_866;

void title_screen(const char* title) {
    cursor_hide();
    win_open(0, 0, 23, 79, BORDER_DOUBLE, ATTR_FRAME, ATTR_FRAME);

    int title_col = 30 - static_cast<int>(std::strlen(title)) / 2;
    if (title_col >= 0) win_print(0, title_col, ATTR_TITLE, title);

    // The date box is blanked first and framed after.
    const FrameBox& date_box = frame_boxes[FRAME_DATE_BOX];
    box_fill(date_box);
    frame_box_lines(date_box);
    draw_date();

    win_hline(1, 0, 78, BORDER_DOUBLE, ATTR_FRAME);
    win_vline(0, 60, 2, BORDER_DOUBLE, ATTR_FRAME);
    win_print(0, 65, ATTR_PRODUCT, "Z E L V O");
    footer_show();

    key_idle_hook = clock_tick;
    screen.blink = true;
}

void clock_tick() {
    int row = 0, col = 0;
    win_get_cursor(&row, &col);

    DosTime now{};
    dos_get_time(&now);
    char clock[32];
    std::snprintf(clock, sizeof clock, "%2d %s%2d %s%2d %s", now.hour, "час."_866, now.minute, "мин."_866,
                  now.second, "сек."_866);
    screen_print(ACTIVITY_ROW, ACTIVITY_COL, ATTR_BOX_TEXT, clock);

    uint32_t ticks = bios_ticks();
    if (ticks >= last_colour_ticks + 16) {
        cursor_goto(1, 65);
        if (colour_step < 9 || colour_step > 15) colour_step = 9;
        paint_cells(static_cast<uint8_t>(0x10 | colour_step), 10);
        ++colour_step;
        // The middle letter, one colour ahead of the word.
        cursor_goto(1, 70);
        if (colour_step < 9 || colour_step > 14) colour_step = 9;
        paint_cells(static_cast<uint8_t>(0x10 | (colour_step + 1)), 1);
        last_colour_ticks = ticks;
    }
    // The tick count starts again at midnight.
    if (last_colour_ticks >= ticks + 100) last_colour_ticks = ticks;

    win_goto(row, col);

    // Nothing changes before the next second or the next colour step: the
    // key wait may sleep until then.
    int second = dos_ms_to_next_second();
    int colour = dos_ms_to_tick(last_colour_ticks + 16);
    int due = second < 0 ? colour : colour < 0 ? second : std::min(second, colour);
    kbd_idle_again_in(due);
}

void clock_reset() {
    last_colour_ticks = 0;
    colour_step = 0;
}

void frame_box(int kind) {
    if (kind < 0 || kind >= FRAME_BOX_KINDS) return;
    const FrameBox& b = frame_boxes[kind];
    frame_box_lines(b);
    box_fill(b);
}

void frame_box_wipe() { win_fill(12, 3, 20, 47, ' ', ATTR_WIPE); }

void footer_show() { screen_print(BOTTOM_ROW, 0, ATTR_BOTTOM_ROW, footer_text); }

void status_row_show() {
    screen_print(BOTTOM_ROW, 0, ATTR_BOTTOM_ROW, status_row_866);
    screen_print(BOTTOM_ROW, 0, ATTR_KEY_NAME, "Enter");
    screen_print(BOTTOM_ROW, STATUS_F10_COLUMN, ATTR_KEY_NAME, "F10");
}

void activity_show(const char* text) {
    char field[ACTIVITY_WIDTH + 1];
    std::snprintf(field, sizeof field, "%-21.21s", text);
    screen_print(ACTIVITY_ROW, ACTIVITY_COL, ATTR_ACTIVITY, field);
}
