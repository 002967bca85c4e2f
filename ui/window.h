// The text-window layer: stacked windows with borders on the 80x25 colour
// text screen, each keeping what lies under it; text output, line drawing
// with joins, the pick list, key input with an idle hook, and date texts.
// It draws into the cell buffer of term/screen.h; the backends put that
// buffer on a terminal or into screen dumps.
//
// Positions are (row, column) from 0. paint_cells, cursor_goto and the
// corners of win_open and pick_list (as screen_print) are screen
// positions; the other win_* operations count from the inner area of the
// active (last opened) window. Attributes are PC text attribute bytes;
// texts are CP866.
#pragma once

#include <cstdint>

#include "term/keyboard.h"

// Border types: 0 single line, 1 double line, 5 blanks (no visible border).
enum { BORDER_SINGLE = 0, BORDER_DOUBLE = 1, BORDER_BLANK = 5 };

// An empty window stack; the cursor's shape now is the one cursor_show
// gives back. screen_clear and screen_print are term/screen.h's.
void video_init();
// n cells from the hardware cursor take attr, keeping their characters.
void paint_cells(uint8_t attr, int n);
void cursor_goto(int row, int col);
void cursor_hide();
void cursor_show();  // with the shape it had when hidden

// Opens a window over the screen (screen corners), draws its border and
// blanks its inside; it becomes the active window. Non-zero, or 0 when it
// cannot be opened.
int win_open(int top, int left, int bottom, int right, int border, uint8_t border_attr,
             uint8_t text_attr);
void win_close();      // restores what was under it; the previous one is active
void win_close_all();
// Gives the run's ends (run/shutdown.h) their screen steps: closing the
// windows and clearing the screen, removing the idle hook, showing the cursor.
void win_register_teardown();

void win_print(int row, int col, uint8_t attr, const char* text);  // cut at the right edge
void win_center(int row, uint8_t attr, const char* text);          // dropped if too wide
void win_fill(int top, int left, int bottom, int right, char ch, uint8_t attr);
void win_put_char(int row, int col, uint8_t attr, char ch);
// Lines of a border set; where they meet lines of the same set or the
// window's border of that style, the cells become corners, T pieces or
// crosses.
void win_hline(int row, int col, int length, int border, uint8_t attr);
void win_vline(int row, int col, int length, int border, uint8_t attr);
void win_goto(int row, int col);  // moves the hardware cursor too
void win_get_cursor(int* row, int* col);
void win_text_attr(uint8_t attr);
void win_out_char(char ch);       // at the window cursor in the text attribute, advancing
// Recolours two columns right of and one row below the active window.
void win_shadow(uint8_t attr);

// A list of items (null-terminated) in a window at the given screen corners
// (right -1: as wide as the items need). The index chosen with Enter, -1
// for Esc or F10, KEY_TAB for Tab; -1 also when it cannot be shown.
int pick_list(int top, int left, int bottom, int right, int border, uint8_t border_attr,
              uint8_t text_attr, uint8_t bar_attr, const char* const* items, int initial,
              void (*hook)());

// Called over and over while get_key waits (the clock of the title screen).
extern void (*key_idle_hook)();
// Waits for a key and returns its BIOS key word (scan code high, character low).
uint16_t get_key();
// Drops typed-ahead keys, waits for one and returns its character byte.
int wait_key();

// Today's date as text in a static buffer; format 0 is "%s %u, %s":
// English month name, day, four-digit year.
const char* date_text(int format);
