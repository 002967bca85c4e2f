// Drawing for the terminal backend: the cell buffer (screen.h) put on the
// terminal through ncursesw, only the cells that changed, each CP866 byte
// as its glyph and each PC attribute as the nearest colours and effects the
// terminal has (the mapping itself is screen_colours.cpp's); the hardware
// cursor; and the message that stands instead of the screen while the
// terminal is smaller than 80x25. Opening the terminal is
// screen_terminal.cpp's, its keys terminal_keys.cpp's, leaving its screen
// terminal_leave.cpp's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "term/screen_backends.h"
#include "term/terminal_internal.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

struct DrawState {
    ScreenCell shown[SCREEN_ROWS][SCREEN_COLS];  // what the terminal shows
    bool shown_valid = false;      // false: draw every cell next time
    bool shown_blink = true;       // the blink switch `shown` was drawn with
    int shown_cursor_row = -1, shown_cursor_col = -1, shown_cursor_mode = -1;
    bool too_small = false;        // the message instead of the screen
    int colours = 0;               // COLORS, 0 without colour
    short pair_of[16][16] = {};    // colour pair of (fg, bg), 0: none yet
    int pairs_used = 0;
    wchar_t glyph[256] = {};       // the character each CP866 byte shows
};
DrawState draw;

// The code point each CP866 byte shows, from the glyph table.
void build_glyphs() {
    for (int b = 0; b < 256; ++b) {
        char32_t cp = utf8_decode(cp866_glyph_utf8(static_cast<unsigned char>(b)), 0).code_point;
        draw.glyph[b] = cp == 0 ? L' ' : static_cast<wchar_t>(cp);
    }
}

// A colour pair for (fg, bg), made on first use. Pairs run out only on a
// terminal with very few: the dark forms are tried, then the default pair.
short pair_for(int fg, int bg) {
    short& pair = draw.pair_of[fg][bg];
    if (pair != 0) return pair;
    if (draw.pairs_used + 1 < COLOR_PAIRS) {
        short n = static_cast<short>(++draw.pairs_used);
        if (init_pair(n, static_cast<short>(fg), static_cast<short>(bg)) == OK) {
            pair = n;
            return pair;
        }
    }
    if (fg > 7 || bg > 7) return pair_for(fg & 7, bg & 7);
    return 0;
}

// A light grey background (the input field, the highlighted choice):
// what a terminal without colour shows in standout.
bool mono_standout(uint8_t attr) { return ((attr >> 4) & 7) == 7; }

// Where the cursor of a terminal without colour goes while the screen's
// own is hidden: on the first cell that stands out, the highlighted
// choice, so that the choice shows even where standout does not. False
// when nothing stands out.
bool mono_choice(int* row, int* col) {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (mono_standout(screen.cells[r][c].attr)) {
                *row = r;
                *col = c;
                return true;
            }
    return false;
}

// The curses attributes and colour pair of a PC attribute.
void look_of(uint8_t attr, attr_t* attrs, short* pair) {
    *attrs = A_NORMAL;
    *pair = 0;
    if (draw.colours == 0) {
        // No colour at all: the screen's backgrounds are coloured nearly
        // everywhere, so only the light grey one that marks a field or the
        // highlighted choice stands out, and bright text is bold.
        if (mono_standout(attr)) *attrs |= A_STANDOUT;
        if (attr & 0x08) *attrs |= A_BOLD;
        if ((attr & 0x80) && screen.blink) *attrs |= A_BLINK;
        return;
    }
    TerminalLook look = screen_attr_look(attr, screen.blink, draw.colours);
    if (look.bold) *attrs |= A_BOLD;
    if (look.blinking) *attrs |= A_BLINK;
    *pair = pair_for(look.fg, look.bg);
}

void draw_cell(int row, int col, ScreenCell cell) {
    attr_t attrs;
    short pair;
    look_of(cell.attr, &attrs, &pair);
    wchar_t text[2] = {draw.glyph[cell.ch], L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

// Cursor visibility: 1 an underline, 2 a block (a shape that starts high
// in the cell, as 0..7 does).
int cursor_mode() {
    if (!screen.cursor_visible) return 0;
    return screen.cursor_start <= 3 && screen.cursor_end >= screen.cursor_start ? 2 : 1;
}

// Writes UTF-8 text from row *row on, wrapped at blanks to `width`
// columns (every character here is one column wide).
void show_wrapped(const char* utf8, int* row, int rows, int width) {
    // Read by the one reader, not the C library's, whose rules follow the
    // locale in force.
    wchar_t text[200];
    int n = 0;
    std::string_view s(utf8);
    for (std::size_t i = 0; i < s.size() && n < 199;) {
        Utf8Char ch = utf8_decode(s, i);
        text[n++] = static_cast<wchar_t>(ch.code_point);
        i += ch.length == 0 ? 1 : ch.length;
    }
    int i = 0;
    while (i < n && *row < rows) {
        int take = std::min(width, n - i);
        if (i + take < n) {
            int blank = i + take;
            while (blank > i && text[blank] != L' ') --blank;
            if (blank > i) take = blank - i;
        }
        mvaddnwstr((*row)++, 0, text + i, take);
        i += take;
        while (i < n && text[i] == L' ') ++i;
    }
}

void show_too_small(int rows, int cols) {
    erase();
    attrset(A_BOLD);
    char ru[160], en[160];
    std::snprintf(ru, sizeof ru, "Окно терминала мало: %d×%d. Нужно не меньше 80×25 — увеличьте окно.",
                  cols, rows);
    std::snprintf(en, sizeof en, "The terminal is %dx%d; the installer needs at least 80x25. Enlarge the window.",
                  cols, rows);
    int row = 0;
    show_wrapped(ru, &row, rows, cols);
    show_wrapped(en, &row, rows, cols);
    attrset(A_NORMAL);
    curs_set(0);
    refresh();
}

}  // namespace


void terminal_draw_start(int colours) {
    draw = DrawState{};
    draw.colours = colours;
    build_glyphs();
}

void terminal_draw_check_size() {
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    bool small = rows < SCREEN_ROWS || cols < SCREEN_COLS;
    if (small) {
        draw.too_small = true;
        show_too_small(rows, cols);
        return;
    }
    if (draw.too_small) {
        draw.too_small = false;
        clear();
    }
    // After a resize curses may have lost what it showed: all of it again.
    draw.shown_valid = false;
}

void terminal_draw_refresh() {
    if (!terminal.open || draw.too_small) return;
    bool all = !draw.shown_valid || draw.shown_blink != screen.blink;
    bool changed = all;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        // Most waits change a few cells of one row (the clock) or none.
        if (!all && std::memcmp(draw.shown[r], screen.cells[r], sizeof screen.cells[r]) == 0) continue;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ScreenCell cell = screen.cells[r][c];
            ScreenCell& old = draw.shown[r][c];
            if (!all && old.ch == cell.ch && old.attr == cell.attr) continue;
            draw_cell(r, c, cell);
            old = cell;
            changed = true;
        }
    }
    draw.shown_valid = true;
    draw.shown_blink = screen.blink;
    int row = screen.cursor_row, col = screen.cursor_col;
    // A cursor off the screen is a hidden one, as on the PC.
    bool off = row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS;
    int mode = off ? 0 : cursor_mode();
    if (off) row = col = 0;
    // Without colour the terminal's cursor marks the choice; the screen's
    // own cursor (the buffer, the dumps) stays where it is.
    if (mode == 0 && draw.colours == 0 && mono_choice(&row, &col)) mode = 1;
    // Nothing new: no update at all, so a key wait that wakes for a clock
    // that has not turned costs no output.
    if (!changed && mode == draw.shown_cursor_mode && row == draw.shown_cursor_row &&
        col == draw.shown_cursor_col)
        return;
    curs_set(mode);
    move(row, col);
    refresh();
    draw.shown_cursor_mode = mode;
    draw.shown_cursor_row = row;
    draw.shown_cursor_col = col;
}

void terminal_draw_all_again() {
    clear();
    draw.shown_valid = false;
    draw.shown_cursor_mode = -1;
    terminal_draw_check_size();
    terminal_draw_refresh();
}

bool terminal_draw_too_small() { return draw.too_small; }
