// The path line editor of the dialogs, the validation of the path it
// returns, and the small message box that says what is wrong with a path.
// The dialogs (target_dialog.h, save_dialog.h) own the buffer and the
// field's place; this file owns editing, checking and the path messages.
#pragma once

#include <cstdint>

enum {
    PATH_LIMIT = 50,      // characters a path may have
    PATH_BUFFER = 52,     // room for the text, an appended '\' and the NUL
    PATH_FIELD_WIDTH = 15,
    PATH_FIELD_COLUMN = 28,  // window column where both dialogs put the field
    PATH_FAULTS = 5,      // validate_path's failures, -1 to -5, each with its message
};

// Edits the NUL-terminated text in `buffer` (PATH_BUFFER bytes) in place in
// a 15-cell field that starts at the window cursor, writing in the window
// text attribute. Typing overwrites; only printable ASCII is taken, any
// other character gets reject_beep; at `limit` characters input is ignored.
// Editing starts at the first character. Returns the key that ended it:
// KEY_ENTER or KEY_TAB with the text as edited, KEY_ESC or KEY_F10 with the
// text emptied. The cursor is hidden on return.
uint16_t edit_path(char* buffer, int limit);

// Checks a path of the form "D:\DIR\..." typed into edit_path. 0 when it is
// acceptable; otherwise gives the answer source the matching message (the
// keyboard's shows it with show_path_error, the answer file's refuses the
// answer and ends the run) and returns -1 (no drive letter), -2 (no ":\" after it), -3 (nothing after
// the drive), -4 (no such drive, or its root cannot be entered) or -5 (a
// character or a name DOS does not take). Appends '\' when the text does
// not end in one (also when a later check fails). Leaves C: the current
// drive, and the target drive, when it exists, at its root.
int validate_path(char* buffer);

// The message validate_path shows for `result` (-1 to -5), CP866; null for
// any other value.
const char* path_error_text(int result);

// A box in the middle of the screen with `message` (CP866), a reject_beep
// and a wait for any key; then the box is gone. The keyboard's form of a
// refused path (AnswerSource::path_refused).
void show_path_error(const char* message);
