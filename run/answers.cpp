// The answer file's side of the questions, and the record of what they
// got. An answer the run needs and the file lacks, or one the dialog's own
// check refuses, ends the run before anything is written: every question
// comes before the install loop, and the only file made by then, the log,
// is removed by the end.
#include "run/answers.h"

#include <cstdio>
#include <cstring>

#include "host/host_files.h"
#include "host/self_name.h"
#include "kit/scenario_file.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/progress.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "term/keyboard.h"
#include "text/ascii_text.h"
#include "text/cp866.h"

// Holds the answers of the run in one shared record and serves each question from it. The load
// functions reset the record and fill its `given` half from parsed text; the question functions
// read that half, and a missing or unfit answer goes through refuse, which does not return. The
// `taken` half gathers what the questions settled on, and answers_save writes that half out.
// Loading has to come before the first question, because the reset also clears `taken`.
RunAnswers run_answers;

namespace {

std::string trimmed(const char* text) {
    std::string s = text;
    // For a text of blanks only, `a` is npos and the result is empty; "  AB " has a = 2 and b = 3,
    // which gives "AB".
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

[[noreturn]] void refuse(const AnswerFault& fault) {
    outcome_note_answer_fault(self_name() + ": " + answer_fault_line(run_answers.file, fault));
    fatal_exit();
}

}  // namespace

int answers_load(std::string* line) {
    // Reset first: the parser fills `given` only when it finds no fault, so a failed load leaves
    // no answers from an earlier one.
    run_answers = RunAnswers{};
    const std::string& file = host_options.answers_file;
    if (file.empty()) return 0;
    std::string text, error;
    if (answer_file_read(file, &text, &error) != 0) {
        *line = self_name() + ": --answers: " + error;
        return -1;
    }
    AnswerFault first;
    std::vector<AnswerFault> faults;
    if (answer_file_parse(text, &run_answers.given, &first, &faults) != 0) {
        // Every fault at once, so that one edit mends the file.
        line->clear();
        for (const std::string& l : answer_fault_lines(file, faults))
            *line += (line->empty() ? "" : "\n") + self_name() + ": " + l;
        return -1;
    }
    run_answers.file = file;
    return 0;
}

// Stops at the first fault, where answers_load lists them. `name` stands for the file in later
// refusals.
int answers_take_text(const std::string& name, const std::string& text, std::string* line) {
    run_answers = RunAnswers{};
    AnswerFault first;
    if (answer_file_parse(text, &run_answers.given, &first) != 0) {
        *line = self_name() + ": " + answer_fault_line(name, first);
        return -1;
    }
    run_answers.file = name;
    return 0;
}

const Answer& answer_needed(AnswerKey key, const char* asks) {
    const Answer& a = run_answers.given.answers[key];
    if (!a.given) {
        AnswerFault fault;
        fault.key = key;
        fault.why = std::string("missing: this run asks ") + asks;
        refuse(fault);
    }
    return a;
}

void answer_refused(AnswerKey key, const std::string& why) {
    AnswerFault fault;
    fault.key = key;
    fault.line = run_answers.given.answers[key].line;
    fault.why = why;
    refuse(fault);
}

// 1 or 0 for the yes/no and station keys; a text key would give -1.
int answer_yes_no(AnswerKey key, const char* asks) { return answer_needed(key, asks).choice; }

int answer_variant(const ScenarioFile& menu) {
    const Answer& a = answer_needed(ANSWER_VARIANT, "which variant of the kit to install");
    // Both sides are CP866 bytes. Titles must match in case once outer blanks are gone, control
    // names match in either case, and the first match wins.
    for (int i = 0; i < menu.count; ++i)
        if (trimmed(menu.variants[i].title) == trimmed(a.value.c_str()) ||
            ascii_equal_nocase(menu.variants[i].control_name, a.value.c_str()))
            return i;
    std::string offered;
    for (int i = 0; i < menu.count; ++i)
        offered += std::string(i ? ", " : "") + "'" + cp866_to_utf8(trimmed(menu.variants[i].title)) + "' (" +
                   cp866_to_utf8(menu.variants[i].control_name) + ")";
    answer_refused(ANSWER_VARIANT, "'" + cp866_to_utf8(a.value) + "' is no variant of this kit; it offers " + offered);
}

void answer_variant_unasked(const char* control_name, const char* title) {
    const Answer& a = run_answers.given.answers[ANSWER_VARIANT];
    // A variant already in `taken` was settled earlier, so there is nothing left to check.
    if (!a.given || run_answers.taken.answers[ANSWER_VARIANT].given) return;
    if (ascii_equal_nocase(control_name, a.value.c_str()) || trimmed(title) == trimmed(a.value.c_str())) return;
    answer_refused(ANSWER_VARIANT, "'" + cp866_to_utf8(a.value) + "' is no variant of this kit: it offers none, and "
                                   "installs '" + cp866_to_utf8(trimmed(title)) + "' (" +
                                   cp866_to_utf8(control_name) + ")");
}

uint16_t answer_message_box(uint16_t code, const char* detail, const char* text, bool notice) {
    if (!notice) return KEY_F10;
    if (progress_shown()) host_error_line(outcome_message_line(code, detail, text, false));
    return 0;
}

void answer_path(AnswerKey key, char* working, std::size_t size, int (*check)(char*)) {
    const Answer& a = answer_needed(key, key == ANSWER_TARGET ? "where to install" : "where to keep the previous version");
    std::snprintf(working, size, "%s", a.value.c_str());
    // Lets show_path_refused, when called from within the check, blame the right key.
    run_answers.checking = key;
    int result = check(working);
    run_answers.checking = ANSWER_KEYS;
    // Reached when the check fails without having ended the run itself. It quotes the answer as
    // given, since the check may have changed `working`.
    if (result != 0) answer_refused(key, "'" + a.value + "' is refused by the path check");
}

void show_path_refused(const char* message) {
    AnswerKey key = run_answers.checking != ANSWER_KEYS ? run_answers.checking : ANSWER_TARGET;
    answer_refused(key, "'" + run_answers.given.answers[key].value + "': " + cp866_to_utf8(message));
}

void answer_recorded(AnswerKey key, int choice, const std::string& value) {
    Answer& a = run_answers.taken.answers[key];
    a.given = true;
    a.line = 0;
    a.choice = choice;
    a.value = value;
}

// Only logs the answer; answer_recorded only stores it for saving, and answer_taken does both.
void answer_given(AnswerKey key, int choice, const std::string& value) {
    Answer a;
    a.given = true;
    a.choice = choice;
    a.value = value;
    support_log_answer(key, a);
}

void answer_taken(AnswerKey key, int choice, const std::string& value) {
    answer_given(key, choice, value);
    answer_recorded(key, choice, value);
}

void answers_save() {
    if (host_options.save_answers_file.empty()) return;
    // A failed write is reported, but the caller is not told.
    std::string error;
    if (host_write_file(host_options.save_answers_file, answer_file_format(run_answers.taken), &error) != 0)
        host_error_line(self_name() + ": --save-answers: " + error);
}

void answers_reset() { run_answers = RunAnswers{}; }
