// The closing message of a completed installation: a box over the title
// screen, a key from the answer source (none from an answer file), and
// the box wiped away.
#include "dialogs/success_window.h"

#include "run/answer_source.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

void success_window() {
    frame_box(FRAME_SUCCESS_BOX);
    win_print(14, 5, ATTR_QUESTION, "   Программа  установлена  успешно !    "_866);
    win_print(15, 5, ATTR_QUESTION, "   Компания ЗЕЛВО желает Вам успеха.    "_866);
    win_print(18, 5, ATTR_HINT, "         Нажмите любую клавишу          "_866);
    answer_source().any_key();
    frame_box_wipe();
}
