// The screen frame: the title screen that every installer screen lives in
// (title, product word, date box, running clock, footer), the colour
// scheme, the framed box of the dialogs, the bottom row and the activity
// field. The window layer (ui/window.h) does the drawing; the dialogs draw
// into the title-screen window with these pieces.
#pragma once

#include <cstdint>

// The colour scheme (PC text attributes; bit 7 blinks).
enum : uint8_t {
    ATTR_FRAME = 0x13,         // title-screen window, its border, all box lines
    ATTR_TITLE = 0x1C,         // installation title
    ATTR_PRODUCT = 0x19,       // product word before the clock recolours it
    ATTR_BOX = 0x37,           // inside of a framed box
    ATTR_BOX_TEXT = 0x30,      // date, weekday, clock; explanations in boxes
    ATTR_QUESTION = 0x3E,      // questions and headings in boxes
    ATTR_HINT = 0x31,          // answers not chosen, hints
    ATTR_CHOSEN = 0x34,        // the chosen answer; an accepted input field
    ATTR_BLANK_ROW = 0x33,     // blanking a row inside a box
    ATTR_FIELD = 0x70,         // input field; highlighted choice
    ATTR_SHADOW = 0x07,        // right shadow column of a box
    ATTR_SHADOW_LINE = 0x03,   // shadowed part of a box's bottom line
    ATTR_WIPE = 0x11,          // wiping a box away
    ATTR_ERROR_BORDER = 0x78,  // border of the path error box
    ATTR_ERROR_SHADOW = 0x08,  // shadow of the path error box
    ATTR_BOTTOM_ROW = 0x4F,    // status row and footer
    ATTR_KEY_NAME = 0x4E,      // key names on the status row
    ATTR_ACTIVITY = 0xBE,      // activity field
};

enum {
    BOTTOM_ROW = 24,
    ACTIVITY_ROW = 19,         // screen position of the clock and the activity field
    ACTIVITY_COL = 53,
    ACTIVITY_WIDTH = 21,
    STATUS_F10_COLUMN = 71,
};

// Opens the title screen over whatever is open and leaves it active; the
// caller closes it. Draws the title centred over columns 1-60 (a title over
// 61 characters is left out), the product word, the date box with today's
// date and weekday, and the footer. Hides the cursor, makes clock_tick the
// key-wait idle routine and switches attribute bit 7 to blinking.
void title_screen(const char* title);

// The idle routine of every key wait: the time of day in the clock field
// and, every 16 ticks, the next colour of the product word. The window
// cursor (and with it an editing cursor) stays where it was.
void clock_tick();
// Puts the clock's colour state back to its start (tests).
void clock_reset();

// The framed boxes, in window coordinates of the title screen: box lines
// on rows top and bottom and columns left and right, horizontal lines
// `line_length` long, the bottom line shadowed from screen column
// `shadow_col` for `shadow_len` cells.
struct FrameBox {
    int top, bottom, left, right;
    int line_length;
    int shadow_col, shadow_len;
};
enum FrameBoxKind {
    FRAME_DATE_BOX,      // the title screen's date and clock
    FRAME_DIALOG_BOX,    // scenario menu, target and keep-previous dialogs
    FRAME_SUCCESS_BOX,   // success window
    FRAME_QUESTION_BOX,  // the driver's questions
    FRAME_BOX_KINDS,
};
extern const FrameBox frame_boxes[FRAME_BOX_KINDS];

// Draws a box of the table: lines joined into ╔ ╗ ╚ ╝, the shadow, then the
// inside blanked in ATTR_BOX.
void frame_box(int kind);
// Wipes a dialog box away (its lines, shadow and shadowed line included).
void frame_box_wipe();

// The product notice of the bottom row, 80 characters.
extern const char* const footer_text;
// Writes the footer on row 24 (after every dialog and report).
void footer_show();
// The status row of a dialog that takes Enter: "Enter.Выбор" and
// "F10.Выход" with the key names picked out.
void status_row_show();
// A text of the activity field at (19, 53) in blinking yellow, padded or
// cut to 21 characters so it covers the one before.
void activity_show(const char* text);
