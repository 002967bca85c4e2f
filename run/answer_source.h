// Where the questions of a run take their answers: the keyboard, or the
// answer file of an unattended run (--answers). A source is a table of the
// run's questions, each at the level where both sources ask the same
// thing (the target dialog's answers, a message box's key), chosen once at
// start-up; the tables themselves gather each question's two forms and
// are driver/answer_sources.cpp's. A question asks the source in force and
// never which one it is. What the questions got is answers.h's record.
#pragma once

#include <cstdint>

#include "run/answer_file.h"

struct ScenarioFile;

struct AnswerSource {
    // The variant of a kit with a scenario menu: its index among those of
    // `menu`, or a negative value when the user left the menu.
    int (*variant)(const ScenarioFile& menu);
    // A kit that offered no menu: its control file `control_name` with its
    // `title` is what the run installs.
    void (*variant_unasked)(const char* control_name, const char* title);
    // The target dialog: `text` (PATH_BUFFER bytes, "C:\ZELVO\", the
    // default on entry) gets the accepted path, install_state the target
    // drive, network and server.
    void (*target)(char* text);
    // The keep-previous-version dialog: install_state.save_previous, and
    // when it is 1 the path in `text` (as for target) and the save drive.
    void (*keep_previous)(char* text);
    // An install-time yes/no question: the five lines of its box, and what
    // it asks (English) for the answer `key`. True for yes.
    bool (*question)(AnswerKey key, const char* asks, const char* const lines[5]);
    // The prompt for the diskette `label` (CP866, already the detail line):
    // returns once the source drive holds `file_name`, or ends the run.
    void (*diskette)(const char* label, const char* file_name);
    // The answer to a message box that shows `code` with `detail` (CP866,
    // may be null) and `text`: the key; KEY_F10 ends the run. `notice` is
    // true for a box that only tells and goes on after any key.
    uint16_t (*message_box)(uint16_t code, const char* detail, const char* text, bool notice);
    // A path that the path check refuses, with its message (CP866).
    void (*path_refused)(const char* message);
    // A screen that waits for any key before the run goes on.
    void (*any_key)();
};

// The source in force; answer_source_choose sets it at start-up.
const AnswerSource& answer_source();
void answer_source_choose(const AnswerSource* source);
