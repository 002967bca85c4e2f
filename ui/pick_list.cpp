// The pick list: items laid out in columns inside a window of their own,
// a highlight bar moved by the cursor keys or by an item's first character,
// and the chosen index. It draws through the window operations of
// window.cpp and reads keys through get_key (key_input.cpp).
#include <algorithm>
#include <cstring>

#include "text/ascii_text.h"
#include "ui/window.h"

namespace {

// Layout of the items on a page; positions are inner window positions.
struct PickLayout {
    int width, height;  // inner area
    int item_width;     // the longest item
    int columns;        // items a row
    int per_page;       // columns * height
    int start[64];      // column of item k of a row (columns never exceed 40)
};

int column_of(const PickLayout& l, int index) { return l.start[index % l.per_page % l.columns]; }
int row_of(const PickLayout& l, int index) { return index % l.per_page / l.columns; }

// One item padded to the item width; characters left or right of the
// window are lost.
void draw_item(const PickLayout& l, const char* item, int index, uint8_t attr) {
    int row = row_of(l, index), col = column_of(l, index);
    int len = static_cast<int>(std::strlen(item));
    for (int i = 0; i < l.item_width; ++i) win_put_char(row, col + i, attr, i < len ? item[i] : ' ');
}

void draw_page(const PickLayout& l, const char* const* items, int count, int selected,
               uint8_t text_attr, uint8_t bar_attr) {
    win_fill(0, 0, l.height - 1, l.width - 1, ' ', text_attr);
    int first = selected / l.per_page * l.per_page;
    for (int i = first; i < count && i < first + l.per_page; ++i)
        draw_item(l, items[i], i, i == selected ? bar_attr : text_attr);
}

// The next item after `from` (wrapping, `from` itself last) whose first
// character is ch, or `from` when none is.
int find_by_letter(const char* const* items, int count, int from, int ch) {
    for (int step = 1; step <= count; ++step) {
        int i = (from + step) % count;
        if (ascii_upper(items[i][0]) == ascii_upper(static_cast<char>(ch))) return i;
    }
    return from;
}

}  // namespace

// The window is opened at the given corners (right -1: just wide enough
// for one column of items). -1 without showing anything when there are no
// items, the items are wider than the window or the window cannot be opened.
int pick_list(int top, int left, int bottom, int right, int border, uint8_t border_attr,
              uint8_t text_attr, uint8_t bar_attr, const char* const* items, int initial,
              void (*hook)()) {
    if (!items || !items[0]) return -1;
    int count = 0, item_width = 0;
    for (; items[count]; ++count)
        item_width = std::max(item_width, static_cast<int>(std::strlen(items[count])));
    int frame = border == BORDER_BLANK ? 0 : 1;  // border cells on each side
    // Four cells more than the item puts a single column at the window's
    // first column.
    if (right == -1) right = left + item_width + 4 - 1 + 2 * frame;

    PickLayout l{};
    l.width = right - left + 1 - 2 * frame;
    l.height = bottom - top + 1 - 2 * frame;
    l.item_width = item_width;
    if (l.width < item_width || l.height < 1) return -1;
    if (!win_open(top, left, bottom, right, border, border_attr, text_attr)) return -1;
    if (hook) hook();

    l.columns = std::max(1, (l.width - 2) / (item_width + 2));
    l.per_page = l.columns * l.height;
    int spare = l.width - l.columns * item_width;
    int gap = spare / (l.columns + 1);
    for (int k = 0; k < l.columns; ++k)
        l.start[k] = k * item_width + (k + 1) * gap + spare % (l.columns + 1) / 2 - 2;

    int selected = initial >= 0 && initial < count ? initial : 0;
    int shown_page = -1;
    int result;
    for (;;) {
        int page = selected / l.per_page;
        if (page != shown_page) {
            draw_page(l, items, count, selected, text_attr, bar_attr);
            shown_page = page;
        } else {
            draw_item(l, items[selected], selected, bar_attr);
        }
        uint16_t key = get_key();
        int before = selected;
        uint8_t ch = key & 0xFF;
        if (ch == 0x0D) { result = selected; break; }
        if (ch == 0x1B || key == KEY_F10) { result = -1; break; }
        if (key == KEY_TAB) { result = KEY_TAB; break; }
        if (ch == 0 || ch == 0xE0) {
            switch (key & 0xFF00) {
            case KEY_LEFT: if (selected > 0) --selected; break;
            case KEY_RIGHT: if (selected + 1 < count) ++selected; break;
            case KEY_UP: if (selected - l.columns >= 0) selected -= l.columns; break;
            case KEY_DOWN: if (selected + l.columns < count) selected += l.columns; break;
            case KEY_HOME: selected = 0; break;
            case KEY_END: selected = count - 1; break;
            case KEY_PGUP: selected = std::max(0, selected - l.per_page); break;
            case KEY_PGDN: selected = std::min(count - 1, selected + l.per_page); break;
            default: break;
            }
        } else {
            selected = find_by_letter(items, count, selected, ch);
        }
        if (selected != before && selected / l.per_page == shown_page)
            draw_item(l, items[before], before, text_attr);
    }
    win_close();
    return result;
}
