// The Yes/No question the two path dialogs share: the labels on row 16 of
// the box, the pick list over them, the answer shown in the labels. The
// dialogs keep what the answers mean; their path field is path_field.cpp's.
#include "dialogs/yes_no.h"

#include "term/keyboard.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

const char* const yes_no_items[] = {" Да "_866, " Нет "_866, nullptr};

void show_labels(uint8_t yes_attr, uint8_t no_attr) {
    win_print(16, 28, yes_attr, yes_no_items[0]);
    win_print(16, 35, no_attr, yes_no_items[1]);
}

}  // namespace

void yes_no_labels() { show_labels(ATTR_HINT, ATTR_HINT); }

int yes_no_ask(int yes) {
    for (;;) {
        // Screen rows 17-18 and columns 29-44: the two items land on the
        // labels of window row 16 (screen columns 29 and 36).
        int result = pick_list(17, 29, 18, 44, BORDER_BLANK, 3, ATTR_HINT, ATTR_FIELD, yes_no_items,
                               yes == 1 ? 0 : 1, nullptr);
        if (result == 0) {
            show_labels(ATTR_CHOSEN, ATTR_HINT);
            return 1;
        }
        if (result == 1) {
            show_labels(ATTR_HINT, ATTR_CHOSEN);
            // Wipes the line a yes answered before (server or save path).
            win_fill(18, 7, 18, 43, ' ', ATTR_BLANK_ROW);
            return 0;
        }
        if (result == -1) return -1;
    }
}

uint16_t yes_no_step(int16_t* answer) {
    int result = yes_no_ask(*answer);
    if (result < 0) return KEY_ESC;
    *answer = static_cast<int16_t>(result);
    return KEY_ENTER;
}
