// The target dialog and its server/workstation choice: the installation
// path (the field is path_field.cpp's, the check line_editor.cpp's), the
// network question (yes_no.cpp) and, for the network version, server or
// workstation; on the screen, or from the answer file. The answers go into
// install_state; the box is drawn over the title screen.
#include "dialogs/target_dialog.h"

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

const char* const workstation_text = "Раб.станция"_866;
const char* const server_text = "Сервер"_866;

void show_choices(bool server, uint8_t current_attr, uint8_t other_attr) {
    win_print(18, 24, server ? other_attr : current_attr, workstation_text);
    win_print(18, 38, server ? current_attr : other_attr, server_text);
}

// What the dialog settled, for --save-answers.
void record_answers(const char* text) {
    answer_recorded(ANSWER_TARGET, -1, text);
    answer_recorded(ANSWER_NETWORK, install_state.network);
    if (install_state.network == 1) answer_recorded(ANSWER_STATION, install_state.server);
}

// The answer of step 1, 2 or 3 as it is given.
void step_given(int step, const char* text) {
    if (step == 1) answer_given(ANSWER_TARGET, -1, text);
    if (step == 2) answer_given(ANSWER_NETWORK, install_state.network);
    if (step == 3) answer_given(ANSWER_STATION, install_state.server);
}

}  // namespace

uint16_t server_choice() {
    win_print(18, 7, ATTR_QUESTION, "Установка на: "_866);
    show_choices(false, ATTR_HINT, ATTR_HINT);
    bool server = install_state.server == 1;
    uint16_t key;
    for (;;) {
        show_choices(server, ATTR_FIELD, ATTR_HINT);
        key = get_key();
        if (key == KEY_LEFT || key == KEY_RIGHT) {
            server = !server;
        } else if (key == KEY_ENTER) {
            show_choices(server, ATTR_CHOSEN, ATTR_HINT);
            break;
        } else if (key == KEY_ESC || key == KEY_F10) {
            show_choices(server, ATTR_HINT, ATTR_HINT);
            break;
        }
    }
    install_state.server = server ? 1 : 0;
    return key;
}

void target_dialog(char* path) {
    char text[PATH_BUFFER];
    std::snprintf(text, PATH_LIMIT + 1, "%c:%s", install_state.target_letter, path);
    answer_source().target(text);
    record_answers(text);
    std::memcpy(path, text + 2, std::strlen(text + 2) + 1);
}

void target_dialog_keyboard(char* text) {
    frame_box(FRAME_DIALOG_BOX);
    dos_set_drive(DRIVE_C);

    win_print(14, 7, ATTR_QUESTION, "Куда устанавливать : "_866);
    win_print(16, 7, ATTR_QUESTION, "Сетевая версия ? "_866);
    yes_no_labels();
    status_row_show();

    int step = 1;
    for (;;) {
        uint16_t key = step == 1   ? path_field_step(14, text, &install_state.target_letter, &install_state.target_drive)
                       : step == 2 ? yes_no_step(&install_state.network)
                                   : server_choice();
        if (key == KEY_ESC || key == KEY_F10) {
            if (--step < 1) fatal_exit();
            continue;
        }
        if (key != KEY_ENTER) continue;
        if (step == 1 && validate_path(text) != 0) continue;
        step_given(step, text);
        ++step;
        if (step > 3 || (step == 3 && install_state.network != 1)) break;
    }
    footer_show();
}

// The answer file's path goes through the same check as a typed one, and
// its network answers stand for the two questions.
void target_dialog_from_file(char* text) {
    dos_set_drive(DRIVE_C);
    answer_path(ANSWER_TARGET, text, PATH_BUFFER, validate_path);
    install_state.target_letter = text[0];
    install_state.target_drive = static_cast<int16_t>(ascii_upper(text[0]) - 'A');
    step_given(1, text);
    install_state.network = static_cast<int16_t>(answer_yes_no(ANSWER_NETWORK, "whether the network version is wanted"));
    step_given(2, text);
    if (install_state.network == 1) {
        install_state.server = static_cast<int16_t>(
            answer_needed(ANSWER_STATION, "whether this is the server or a workstation").choice);
        step_given(3, text);
    }
}
