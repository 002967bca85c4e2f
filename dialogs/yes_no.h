// The Yes/No step the target and save dialogs share: the two labels on
// row 16 of the dialog box and the borderless pick list laid exactly over
// them. Used by target_dialog.cpp and save_dialog.cpp; their path field
// is path_field.h's.
#pragma once

#include <cstdint>

// Writes " Да " and " Нет " on row 16 of the box, both as not chosen.
void yes_no_labels();

// Asks with the highlight first on yes when `yes` is 1, else on no. Tab
// asks again. 1 for yes and 0 for no (the labels then show the answer,
// and no blanks row 18 of the box), -1 for Esc or F10.
int yes_no_ask(int yes);

// The question as a dialog step, the highlight first on *answer: 1 or 0
// into *answer and KEY_ENTER, or KEY_ESC for Esc and F10 (*answer kept).
uint16_t yes_no_step(int16_t* answer);
