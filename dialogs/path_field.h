// The path field of the target and save dialogs as a dialog step: where
// the field lies, the drive taken from what was typed, the field painted
// as chosen. The editing itself is line_editor.h's; the dialogs keep what
// the path means.
#pragma once

#include <cstdint>

// The path field on window row `row` as a dialog step: edit_path in the 15
// cells at PATH_FIELD_COLUMN, the drive letter and number taken from the
// first character the editor leaves, the field then painted as chosen.
// The key that ended the editing.
uint16_t path_field_step(int row, char* text, char* letter, int16_t* drive);
