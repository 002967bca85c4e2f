// The text-window layer's screen side: its start (video_init), attributes
// painted from the hardware cursor (paint_cells) and the cursor with the
// shape it keeps while hidden, the window stack with its borders and saved
// screen areas, output inside the active window, and line drawing with
// joins. The pick list, key input and date texts are in pick_list.cpp,
// key_input.cpp and date_text.cpp; clearing the whole screen and text at a
// screen position are the buffer's own (term/screen.cpp), as are the
// backends that show it.
//
// Window operations count from the inner area of the active window and
// clip to it: nothing is ever written outside that area except the
// window's own border (by win_open and by lines joined into it) and the
// shadow.
#include "ui/window.h"

#include <cstring>

#include "run/shutdown.h"
#include "term/screen.h"
#include "text/cp866.h"

namespace {

// Glyph positions in a border set.
enum {
    G_TOP_LEFT, G_TOP, G_TOP_RIGHT, G_LEFT, G_RIGHT, G_BOTTOM_LEFT, G_BOTTOM,
    G_BOTTOM_RIGHT, G_CROSS, G_T_RIGHT, G_T_LEFT, G_T_DOWN, G_T_UP, G_COUNT
};

// The 13 characters of each border type the layer knows; type 5 is blanks.
const char* border_set(int border) {
    switch (border) {
    case BORDER_SINGLE: return "┌─┐││└─┘┼├┤┬┴"_866;
    case BORDER_DOUBLE: return "╔═╗║║╚═╝╬╠╣╦╩"_866;
    case BORDER_BLANK: return "             ";
    default: return nullptr;
    }
}

// Directions a line glyph connects to.
enum { C_UP = 1, C_DOWN = 2, C_LEFT = 4, C_RIGHT = 8 };

// Connections of each glyph position, in the order of the sets.
constexpr int glyph_links[G_COUNT] = {
    C_DOWN | C_RIGHT,         C_LEFT | C_RIGHT, C_DOWN | C_LEFT,
    C_UP | C_DOWN,            C_UP | C_DOWN,    C_UP | C_RIGHT,
    C_LEFT | C_RIGHT,         C_UP | C_LEFT,    C_UP | C_DOWN | C_LEFT | C_RIGHT,
    C_UP | C_DOWN | C_RIGHT,  C_UP | C_DOWN | C_LEFT,
    C_DOWN | C_LEFT | C_RIGHT, C_UP | C_LEFT | C_RIGHT,
};

enum { MAX_WINDOWS = 20 };

struct Window {
    int top, left, bottom, right;  // outer corners, screen positions
    int border;
    uint8_t border_attr, text_attr;
    int row, col;                  // window cursor, inner positions
    int saved_cursor_row, saved_cursor_col;  // hardware cursor before the open
    bool shadowed;
    ScreenCell under[SCREEN_ROWS][SCREEN_COLS];  // the screen as it was at the open
};

// The layer's whole state.
struct WindowLayer {
    Window stack[MAX_WINDOWS];
    int depth;                             // open windows; the last is active
    uint8_t saved_shape_start, saved_shape_end;  // cursor shape kept by cursor_hide
};

WindowLayer layer;

Window* active() { return layer.depth > 0 ? &layer.stack[layer.depth - 1] : nullptr; }

bool on_screen(int row, int col) {
    return row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS;
}

int frame(const Window& w) { return w.border == BORDER_BLANK ? 0 : 1; }
int inner_top(const Window& w) { return w.top + frame(w); }
int inner_left(const Window& w) { return w.left + frame(w); }
int inner_height(const Window& w) { return w.bottom - w.top + 1 - 2 * frame(w); }
int inner_width(const Window& w) { return w.right - w.left + 1 - 2 * frame(w); }

bool inside(const Window& w, int row, int col) {
    return row >= 0 && row < inner_height(w) && col >= 0 && col < inner_width(w);
}

void put_cell(int row, int col, uint8_t attr, uint8_t ch) {
    if (!on_screen(row, col)) return;
    screen.cells[row][col].ch = ch;
    screen.cells[row][col].attr = attr;
}

// Puts the hardware cursor on the active window's cursor.
void sync_cursor(const Window& w) {
    cursor_goto(inner_top(w) + w.row, inner_left(w) + w.col);
}

}  // namespace

// ---- Screen and cursor -------------------------------------------------------

void video_init() {
    layer.depth = 0;
    layer.saved_shape_start = screen.cursor_start;
    layer.saved_shape_end = screen.cursor_end;
}

// As the attribute writes of video memory: row after row, up to the end of
// the screen.
void paint_cells(uint8_t attr, int n) {
    int pos = screen.cursor_row * SCREEN_COLS + screen.cursor_col;
    for (int i = 0; i < n && pos + i < SCREEN_ROWS * SCREEN_COLS; ++i)
        screen.cells[(pos + i) / SCREEN_COLS][(pos + i) % SCREEN_COLS].attr = attr;
}

void cursor_goto(int row, int col) {
    if (!on_screen(row, col)) return;
    screen.cursor_row = row;
    screen.cursor_col = col;
}

void cursor_hide() {
    if (screen.cursor_visible) {
        layer.saved_shape_start = screen.cursor_start;
        layer.saved_shape_end = screen.cursor_end;
    }
    screen.cursor_visible = false;
}

void cursor_show() {
    if (!screen.cursor_visible) {
        screen.cursor_start = layer.saved_shape_start;
        screen.cursor_end = layer.saved_shape_end;
    }
    screen.cursor_visible = true;
}

// ---- The window stack --------------------------------------------------------

// Refused (0): the stack is full, an unknown border type, a corner off the
// screen, corners inverted, or a bordered window without an inner cell.
int win_open(int top, int left, int bottom, int right, int border, uint8_t border_attr,
             uint8_t text_attr) {
    const char* set = border_set(border);
    if (!set || layer.depth >= MAX_WINDOWS) return 0;
    if (!on_screen(top, left) || !on_screen(bottom, right)) return 0;
    int f = border == BORDER_BLANK ? 0 : 1;
    if (bottom - top < 2 * f || right - left < 2 * f) return 0;

    Window& w = layer.stack[layer.depth];
    w.top = top;
    w.left = left;
    w.bottom = bottom;
    w.right = right;
    w.border = border;
    w.border_attr = border_attr;
    w.text_attr = text_attr;
    w.row = w.col = 0;
    w.saved_cursor_row = screen.cursor_row;
    w.saved_cursor_col = screen.cursor_col;
    w.shadowed = false;
    std::memcpy(w.under, screen.cells, sizeof w.under);
    ++layer.depth;

    if (f) {
        auto g = [set](int i) { return static_cast<uint8_t>(set[i]); };
        put_cell(top, left, border_attr, g(G_TOP_LEFT));
        put_cell(top, right, border_attr, g(G_TOP_RIGHT));
        put_cell(bottom, left, border_attr, g(G_BOTTOM_LEFT));
        put_cell(bottom, right, border_attr, g(G_BOTTOM_RIGHT));
        for (int c = left + 1; c < right; ++c) {
            put_cell(top, c, border_attr, g(G_TOP));
            put_cell(bottom, c, border_attr, g(G_BOTTOM));
        }
        for (int r = top + 1; r < bottom; ++r) {
            put_cell(r, left, border_attr, g(G_LEFT));
            put_cell(r, right, border_attr, g(G_RIGHT));
        }
    }
    for (int r = top + f; r <= bottom - f; ++r)
        for (int c = left + f; c <= right - f; ++c) put_cell(r, c, text_attr, ' ');
    sync_cursor(w);
    return layer.depth;
}

// Gives back the cells the window and its shadow covered; the rest of the
// screen keeps whatever was written there meanwhile (the clock, the bottom row).
void win_close() {
    Window* w = active();
    if (!w) return;
    int bottom = w->shadowed ? w->bottom + 1 : w->bottom;
    int right = w->shadowed ? w->right + 2 : w->right;
    for (int r = w->top; r <= bottom && r < SCREEN_ROWS; ++r)
        for (int c = w->left; c <= right && c < SCREEN_COLS; ++c)
            screen.cells[r][c] = w->under[r][c];
    int row = w->saved_cursor_row, col = w->saved_cursor_col;
    --layer.depth;
    if (Window* prev = active())
        sync_cursor(*prev);
    else
        cursor_goto(row, col);
}

void win_close_all() {
    while (layer.depth > 0) win_close();
}

// ---- Output inside the active window -------------------------------------------

// A start outside the window shows nothing; the text is cut at the right edge.
void win_print(int row, int col, uint8_t attr, const char* text) {
    Window* w = active();
    if (!w || !text || !inside(*w, row, col)) return;
    for (; *text && col < inner_width(*w); ++text, ++col)
        put_cell(inner_top(*w) + row, inner_left(*w) + col, attr, static_cast<uint8_t>(*text));
}

void win_center(int row, uint8_t attr, const char* text) {
    Window* w = active();
    if (!w || !text) return;
    int len = static_cast<int>(std::strlen(text));
    if (len > inner_width(*w)) return;
    win_print(row, (inner_width(*w) - len) / 2, attr, text);
}

void win_fill(int top, int left, int bottom, int right, char ch, uint8_t attr) {
    Window* w = active();
    if (!w) return;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (inside(*w, r, c))
                put_cell(inner_top(*w) + r, inner_left(*w) + c, attr, static_cast<uint8_t>(ch));
}

void win_put_char(int row, int col, uint8_t attr, char ch) {
    Window* w = active();
    if (!w || !inside(*w, row, col)) return;
    put_cell(inner_top(*w) + row, inner_left(*w) + col, attr, static_cast<uint8_t>(ch));
}

void win_goto(int row, int col) {
    Window* w = active();
    if (!w || !inside(*w, row, col)) return;
    w->row = row;
    w->col = col;
    sync_cursor(*w);
}

void win_get_cursor(int* row, int* col) {
    Window* w = active();
    if (row) *row = w ? w->row : 0;
    if (col) *col = w ? w->col : 0;
}

void win_text_attr(uint8_t attr) {
    if (Window* w = active()) w->text_attr = attr;
}

// Advances as a teletype: past the right edge to the next row, past the last
// row the inside scrolls up one row. '\n' goes to the next row, '\r' to its start.
void win_out_char(char ch) {
    Window* w = active();
    if (!w) return;
    int height = inner_height(*w), width = inner_width(*w);
    if (ch == '\r') {
        w->col = 0;
    } else if (ch == '\n') {
        w->col = 0;
        ++w->row;
    } else {
        put_cell(inner_top(*w) + w->row, inner_left(*w) + w->col, w->text_attr,
                 static_cast<uint8_t>(ch));
        if (++w->col >= width) {
            w->col = 0;
            ++w->row;
        }
    }
    if (w->row >= height) {
        int top = inner_top(*w), left = inner_left(*w);
        for (int r = 0; r + 1 < height; ++r)
            std::memcpy(&screen.cells[top + r][left], &screen.cells[top + r + 1][left],
                        sizeof(ScreenCell) * width);
        for (int c = 0; c < width; ++c) put_cell(top + height - 1, left + c, w->text_attr, ' ');
        w->row = height - 1;
    }
    sync_cursor(*w);
}

// The shadow falls one row down and two columns right: the two columns
// beside the window from its second row to one row below it, and the row
// below it from its third column on. Only the attributes change.
void win_shadow(uint8_t attr) {
    Window* w = active();
    if (!w) return;
    auto paint = [attr](int r, int c) {
        if (on_screen(r, c)) screen.cells[r][c].attr = attr;
    };
    for (int r = w->top + 1; r <= w->bottom + 1; ++r) {
        paint(r, w->right + 1);
        paint(r, w->right + 2);
    }
    for (int c = w->left + 2; c <= w->right; ++c) paint(w->bottom + 1, c);
    w->shadowed = true;
}

// ---- Lines with joins ------------------------------------------------------------

namespace {

// Connections of a glyph of the set, 0 when the byte is none of its glyphs.
int links_of(const char* set, uint8_t ch) {
    for (int i = 0; i < G_COUNT; ++i)
        if (static_cast<uint8_t>(set[i]) == ch) return glyph_links[i];
    return 0;
}

// The glyph that joins exactly these directions; a lone direction is a
// straight piece.
uint8_t glyph_for(const char* set, int links) {
    int pos;
    switch (links) {
    case C_UP: case C_DOWN: case C_UP | C_DOWN: pos = G_LEFT; break;
    case C_LEFT: case C_RIGHT: case C_LEFT | C_RIGHT: pos = G_TOP; break;
    case C_DOWN | C_RIGHT: pos = G_TOP_LEFT; break;
    case C_DOWN | C_LEFT: pos = G_TOP_RIGHT; break;
    case C_UP | C_RIGHT: pos = G_BOTTOM_LEFT; break;
    case C_UP | C_LEFT: pos = G_BOTTOM_RIGHT; break;
    case C_UP | C_DOWN | C_RIGHT: pos = G_T_RIGHT; break;
    case C_UP | C_DOWN | C_LEFT: pos = G_T_LEFT; break;
    case C_DOWN | C_LEFT | C_RIGHT: pos = G_T_DOWN; break;
    case C_UP | C_LEFT | C_RIGHT: pos = G_T_UP; break;
    default: pos = G_CROSS; break;
    }
    return static_cast<uint8_t>(set[pos]);
}

int opposite(int dir) {
    switch (dir) {
    case C_UP: return C_DOWN;
    case C_DOWN: return C_UP;
    case C_LEFT: return C_RIGHT;
    default: return C_LEFT;
    }
}

void step(int dir, int* row, int* col) {
    if (dir == C_UP) --*row;
    if (dir == C_DOWN) ++*row;
    if (dir == C_LEFT) --*col;
    if (dir == C_RIGHT) ++*col;
}

// A cell of the active window's rectangle (inside or border) that holds a
// glyph of the set: its connections, else 0.
int links_at(const Window& w, const char* set, int srow, int scol) {
    if (srow < w.top || srow > w.bottom || scol < w.left || scol > w.right) return 0;
    return links_of(set, screen.cells[srow][scol].ch);
}

// Draws a line of `length` cells from inner (row, col) in direction `fwd`.
// Each drawn cell joins what its own line gives it (an end cell connects
// only inward) and every neighbour of the set that points at it. A glyph of
// the set just beyond a drawn end (another line, or the border) first gets
// the connection back to the line, so a line that runs into a border or
// across another line's side makes a T piece there.
void draw_line(int row, int col, int length, int border, uint8_t attr, int fwd) {
    Window* w = active();
    const char* set = border_set(border);
    if (!w || !set || length <= 0) return;
    int back = opposite(fwd);
    bool horizontal = fwd == C_RIGHT;
    int first = -1, last = -1;  // the drawn part, as indices along the line
    for (int i = 0; i < length; ++i) {
        int r = horizontal ? row : row + i, c = horizontal ? col + i : col;
        if (!inside(*w, r, c)) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) return;
    auto screen_pos = [&](int i, int* sr, int* sc) {
        *sr = inner_top(*w) + (horizontal ? row : row + i);
        *sc = inner_left(*w) + (horizontal ? col + i : col);
    };

    if (border == BORDER_BLANK) {
        for (int i = first; i <= last; ++i) {
            int sr, sc;
            screen_pos(i, &sr, &sc);
            put_cell(sr, sc, attr, ' ');
        }
        return;
    }

    // The line's ends run into whatever glyph of the set lies beyond them.
    struct End { int index, dir; } ends[2] = {{first, back}, {last, fwd}};
    for (const End& e : ends) {
        int sr, sc;
        screen_pos(e.index, &sr, &sc);
        step(e.dir, &sr, &sc);
        int links = links_at(*w, set, sr, sc);
        if (links) screen.cells[sr][sc].ch = glyph_for(set, links | opposite(e.dir));
    }

    for (int i = first; i <= last; ++i) {
        int sr, sc;
        screen_pos(i, &sr, &sc);
        int links = 0;
        if (i > 0) links |= back;
        if (i < length - 1) links |= fwd;
        for (int dir : {C_UP, C_DOWN, C_LEFT, C_RIGHT}) {
            bool along = dir == fwd || dir == back;
            bool neighbour_in_line = along && (dir == fwd ? i < last : i > first);
            if (neighbour_in_line) continue;
            int nr = sr, nc = sc;
            step(dir, &nr, &nc);
            if (links_at(*w, set, nr, nc) & opposite(dir)) links |= dir;
        }
        put_cell(sr, sc, attr, glyph_for(set, links ? links : fwd | back));
    }
}

}  // namespace

void win_hline(int row, int col, int length, int border, uint8_t attr) {
    draw_line(row, col, length, border, attr, C_RIGHT);
}

void win_vline(int row, int col, int length, int border, uint8_t attr) {
    draw_line(row, col, length, border, attr, C_DOWN);
}

void win_register_teardown() {
    teardown_register(TEARDOWN_CLOSE_SCREEN, [] {
        win_close_all();
        screen_clear(0x07);
    });
    teardown_register(TEARDOWN_IDLE_HOOK, [] { key_idle_hook = nullptr; });
    teardown_register(TEARDOWN_SHOW_CURSOR, cursor_show);
}
