// The answer sources as tables of each question's forms: the dialogs,
// message boxes and key waits of a person at the keyboard, and the answer
// file's answers of an unattended run, where nobody waits for a key.
#include "driver/answer_sources.h"

#include "dialogs/line_editor.h"
#include "dialogs/save_dialog.h"
#include "dialogs/scenario_menu.h"
#include "dialogs/target_dialog.h"
#include "driver/target_analysis.h"
#include "files/disk_checks.h"
#include "run/answers.h"
#include "ui/window.h"

const AnswerSource keyboard_answers = {
    .variant = scenario_menu_keyboard,
    .variant_unasked = [](const char*, const char*) {},  // nobody named one
    .target = target_dialog_keyboard,
    .keep_previous = save_dialog_keyboard,
    .question = [](AnswerKey, const char*, const char* const lines[5]) { return ask_question(lines) == 0; },
    .diskette = request_disk_keyboard,
    .message_box = [](uint16_t, const char*, const char*, bool) { return get_key(); },
    .path_refused = show_path_error,
    .any_key = [] { wait_key(); },
};

const AnswerSource answer_file_answers = {
    .variant = answer_variant,
    .variant_unasked = answer_variant_unasked,
    .target = target_dialog_from_file,
    .keep_previous = save_dialog_from_file,
    .question = [](AnswerKey key, const char* asks, const char* const*) { return answer_yes_no(key, asks) == 1; },
    .diskette = request_disk_from_file,
    .message_box = answer_message_box,
    .path_refused = show_path_refused,
    .any_key = [] {},  // nobody to press it
};

void answer_sources_choose() {
    answer_source_choose(run_answers.file.empty() ? &keyboard_answers : &answer_file_answers);
}
