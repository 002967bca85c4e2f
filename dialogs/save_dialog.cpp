// The keep-previous-version dialog: the question (yes_no.cpp) and, when
// the previous version is kept, the path to keep it in (the field is
// path_field.cpp's, the check line_editor.cpp's); on the screen, or from
// the answer file. The answers go into install_state; the copying is the
// previous-version step's.
#include "dialogs/save_dialog.h"

#include <cstdio>
#include <cstring>

#include "dialogs/line_editor.h"
#include "dialogs/path_field.h"
#include "dialogs/yes_no.h"
#include "dos/dos.h"
#include "run/answer_source.h"
#include "run/answers.h"
#include "run/install_state.h"
#include "run/shutdown.h"
#include "term/keyboard.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

constexpr int DRIVE_C = 2;

// The second step, when keeping: where, in the field on row 18.
uint16_t where_step(char* text) {
    win_print(18, 7, ATTR_QUESTION, "Где сохранять : "_866);
    return path_field_step(18, text, &install_state.save_letter, &install_state.save_drive);
}

void record_answers(const char* text) {
    answer_recorded(ANSWER_KEEP_PREVIOUS, install_state.save_previous);
    if (install_state.save_previous == 1) answer_recorded(ANSWER_KEEP_IN, -1, text);
}

// The answer of step 1 or 2 as it is given.
void step_given(int step, const char* text) {
    if (step == 1) answer_given(ANSWER_KEEP_PREVIOUS, install_state.save_previous);
    if (step == 2) answer_given(ANSWER_KEEP_IN, -1, text);
}

}  // namespace

void save_dialog(char* path) {
    char text[PATH_BUFFER];
    std::snprintf(text, PATH_LIMIT + 1, "%c:%s", install_state.target_letter, path);
    answer_source().keep_previous(text);
    record_answers(text);
    // Without keeping, the path is the default still (an Esc in the path
    // step may have emptied the working text).
    if (install_state.save_previous == 1) std::memcpy(path, text + 2, std::strlen(text + 2) + 1);
}

void save_dialog_keyboard(char* text) {
    frame_box(FRAME_DIALOG_BOX);
    dos_set_drive(DRIVE_C);

    win_print(14, 7, ATTR_QUESTION, "Сохранять предыдущую версию ? "_866);
    yes_no_labels();
    status_row_show();

    int step = 1;
    for (;;) {
        uint16_t key = step == 1 ? yes_no_step(&install_state.save_previous) : where_step(text);
        if (key == KEY_ESC || key == KEY_F10) {
            if (--step < 1) fatal_exit();
            continue;
        }
        if (key != KEY_ENTER) continue;
        if (step == 2 && validate_path(text) != 0) continue;
        step_given(step, text);
        ++step;
        if (step > 2 || install_state.save_previous != 1) break;
    }
    footer_show();
}

// The answer file says whether and where, and the path goes through the
// same check as a typed one.
void save_dialog_from_file(char* text) {
    dos_set_drive(DRIVE_C);
    install_state.save_previous =
        static_cast<int16_t>(answer_yes_no(ANSWER_KEEP_PREVIOUS, "whether to keep the previous version"));
    step_given(1, text);
    if (install_state.save_previous != 1) return;
    answer_path(ANSWER_KEEP_IN, text, PATH_BUFFER, validate_path);
    install_state.save_letter = text[0];
    install_state.save_drive = static_cast<int16_t>(ascii_upper(text[0]) - 'A');
    step_given(2, text);
}
