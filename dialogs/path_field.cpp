// The path field step the two path dialogs share: a blank field, the line
// editor in it, then the drive of what was typed.
#include "dialogs/path_field.h"

#include "dialogs/line_editor.h"
#include "text/ascii_text.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

uint16_t path_field_step(int row, char* text, char* letter, int16_t* drive) {
    win_print(row, PATH_FIELD_COLUMN, ATTR_FIELD, "               ");
    win_goto(row, PATH_FIELD_COLUMN);
    win_text_attr(ATTR_FIELD);
    uint16_t key = edit_path(text, PATH_LIMIT);
    *letter = text[0];
    *drive = static_cast<int16_t>(ascii_upper(text[0]) - 'A');
    win_goto(row, PATH_FIELD_COLUMN);
    paint_cells(ATTR_CHOSEN, PATH_FIELD_WIDTH);
    return key;
}
