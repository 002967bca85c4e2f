// The answers of a run: the answer file of an unattended run (--answers
// FILE) and its forms of the questions that need nothing above this floor,
// and in every run the answers the questions got, so that --save-answers
// can write the file that repeats the run. The record lives here, beside
// InstallState and not in it; the file format is answer_file.h's, the
// choice between keyboard and answer file answer_source.h's.
#pragma once

#include <cstdint>
#include <string>

#include "run/answer_file.h"

struct ScenarioFile;

struct RunAnswers {
    std::string file;         // the answer file's name, as given, once read (--answers)
    AnswerSet given;          // read from it
    AnswerSet taken;          // what this run's questions got
    AnswerKey checking = ANSWER_KEYS;  // the path answer being checked now
};

extern RunAnswers run_answers;

// Reads and checks host_options.answers_file; nothing to do without one.
// 0, or -1 with *lines (UTF-8) naming the file, line and key of each fault
// (answer_fault_lines), one line each, separated by '\n'.
int answers_load(std::string* lines);

// The same for answers that come from elsewhere (a receipt's): `text` is
// an answer file's text, `name` what its fault lines call it. 0, or -1
// with *line.
int answers_take_text(const std::string& name, const std::string& text, std::string* line);

// The answer for the question `key`, which the run asks now. When the file
// has none, the run ends with status 5; `asks` (English) says what the run
// asks, for that line.
const Answer& answer_needed(AnswerKey key, const char* asks);

// The answer of `key` does not fit this run: one line naming the file, the
// answer's line and the key with `why` (UTF-8), and the run ends with
// status 5. Nothing has been written by then except the log, which goes.
[[noreturn]] void answer_refused(AnswerKey key, const std::string& why);

// A yes/no question: 1 yes, 0 no, from the file.
int answer_yes_no(AnswerKey key, const char* asks);

// The variant the file names among those of `menu`, by title (the blanks
// around it aside) or by control file name (ASCII case aside): its index.
int answer_variant(const ScenarioFile& menu);

// After the control file is loaded: a variant named in a run that offered
// no menu must be the one the run installs (its control file's name or
// title), or the run is refused.
void answer_variant_unasked(const char* control_name, const char* title);

// A message box, which nobody answers: a notice goes on (its line on
// standard error with the progress lines), every other box ends the run as
// F10 would (KEY_F10).
uint16_t answer_message_box(uint16_t code, const char* detail, const char* text, bool notice);

// Puts the path answer of `key` into `working` (room for `size` bytes) and
// runs the dialog's own `check` on it (a path of the form "C:\ZELVO",
// which may get a backslash appended). A path the check refuses ends the
// run through show_path_refused with the check's message.
void answer_path(AnswerKey key, char* working, std::size_t size, int (*check)(char*));

// The path message `message` (CP866) of the dialog's check: the answer
// being checked is refused with it.
[[noreturn]] void show_path_refused(const char* message);

// Notes what a question got, for --save-answers: `choice` for the yes/no
// and station keys, `value` (CP866) for the others; the support log gets
// it with the time it was given.
void answer_taken(AnswerKey key, int choice, const std::string& value = "");
// The two halves of answer_taken, for a dialog of several questions: each
// answer logged as it is given (a step accepted, an answer read), and all
// noted for --save-answers once the dialog has settled them.
void answer_given(AnswerKey key, int choice, const std::string& value = "");
void answer_recorded(AnswerKey key, int choice, const std::string& value = "");

// Writes the answers taken to the --save-answers file; nothing to do
// without one. A file that cannot be written gets one line on standard
// error; the installation stands.
void answers_save();

// Back to the start of a run (tests).
void answers_reset();
