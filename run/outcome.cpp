// The outcome of a run. The noted line waits until the terminal has been
// given back, so that it neither garbles the screen nor is painted over.
#include "run/outcome.h"

#include <cstdio>

#include "dos/dos.h"
#include "host/host_files.h"
#include "host/host_signals.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "run/support_log.h"
#include "text/cp866.h"

namespace {

enum NotedEnd { NOTED_NOTHING, NOTED_MESSAGE, NOTED_ANSWER_FAULT, NOTED_DRIVE, NOTED_DRIVE_HELD, NOTED_SIGNATURE, NOTED_FAILED };

struct Outcome {
    NotedEnd noted = NOTED_NOTHING;
    std::string line;      // UTF-8, without the line end
    bool printed = false;
    uint16_t code = 0;     // a message's, with its detail and text (UTF-8)
    std::string detail;
    std::string text;
};
Outcome outcome;
std::string host_cause;  // for the report being made

// CP866 text of several lines as one line: the breaks and the blanks the
// box centred its lines with become single blanks.
std::string one_line(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r' || *p == ' ' || *p == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

}  // namespace

bool outcome_reported() { return !host_options.dos_status; }

std::string outcome_message_line(uint16_t code, const char* detail, const char* text, bool ended,
                                 const char* dos_report) {
    char head[64];
    std::snprintf(head, sizeof head, "%smessage 0x%03x: ", ended ? "ended by " : "", code);
    std::string body;
    if (detail != nullptr && *detail != '\0') body = one_line(detail) + ": ";
    body += one_line(text != nullptr ? text : "");
    if (dos_report != nullptr && *dos_report != '\0') body += "; " + one_line(dos_report);
    std::string line = self_name() + ": " + head + cp866_to_utf8(body);
    return host_cause.empty() ? line : line + "; host: " + host_cause;
}

void outcome_host_cause(const std::string& utf8) { host_cause = utf8; }

void outcome_host_cause_clear() { host_cause.clear(); }

std::string outcome_left_line() {
    std::string line = self_name() + ": left by the user";
    if (!host_options.save_answers_file.empty())
        line += "; --save-answers saved nothing in " + host_options.save_answers_file +
                " (only a run that installed saves its answers)";
    return line;
}

void outcome_note_message(uint16_t code, const char* detail, const char* text, const char* dos_report) {
    if (outcome.noted != NOTED_NOTHING) return;  // the first reason stands
    outcome.noted = NOTED_MESSAGE;
    outcome.line = outcome_message_line(code, detail, text, true, dos_report);
    outcome.code = code;
    outcome.detail = cp866_to_utf8(one_line(detail != nullptr ? detail : ""));
    outcome.text = cp866_to_utf8(one_line(text != nullptr ? text : ""));
}

void outcome_note_signature_refused(const std::string& line) {
    if (outcome.noted != NOTED_NOTHING) return;
    outcome.noted = NOTED_SIGNATURE;
    outcome.line = line;
}

void outcome_note_answer_fault(const std::string& line) {
    if (outcome.noted != NOTED_NOTHING) return;
    outcome.noted = NOTED_ANSWER_FAULT;
    outcome.line = line;
}

namespace {

// Said on standard error only at the end: the support log names the
// drive now, `what` it is.
void log_drive(const char* what, const std::string& line) {
    std::size_t name_end = line.find(": ");
    support_log_line(std::string(what) + ": " + (name_end == std::string::npos ? line : line.substr(name_end + 2)));
}

}  // namespace

void outcome_note_drive_refused(const std::string& line) {
    if (outcome.noted != NOTED_NOTHING) return;
    outcome.noted = NOTED_DRIVE;
    outcome.line = line;
    log_drive("drive refused", line);
}

void outcome_note_drive_held(const std::string& line) {
    if (outcome.noted != NOTED_NOTHING) return;
    outcome.noted = NOTED_DRIVE_HELD;
    outcome.line = line;
    log_drive("drive held", line);
}

void outcome_note_failed(const std::string& line) {
    if (outcome.noted != NOTED_NOTHING) return;
    outcome.noted = NOTED_FAILED;
    outcome.line = line;
}

bool outcome_answer_fault() { return outcome.noted == NOTED_ANSWER_FAULT; }

int outcome_fatal_status() {
    if (outcome.noted == NOTED_SIGNATURE) return EXIT_SIGNATURE;
    if (!outcome_reported()) return 0;
    switch (outcome.noted) {
    case NOTED_MESSAGE:
    case NOTED_DRIVE:
    case NOTED_FAILED: return EXIT_MESSAGE;
    case NOTED_ANSWER_FAULT: return EXIT_ANSWER_FAULT;
    case NOTED_DRIVE_HELD: return EXIT_DRIVE_HELD;
    case NOTED_SIGNATURE: return EXIT_SIGNATURE;
    case NOTED_NOTHING: break;
    }
    return EXIT_CANCELLED;
}

void outcome_print() {
    // A run a signal ended ends by that signal, which says it all.
    if (outcome.printed || host_pending_signal() != 0) return;
    outcome.printed = true;
    if (outcome.noted != NOTED_NOTHING)
        host_error_line(outcome.line);
    else
        host_error_line(outcome_left_line());
}

OutcomeNote outcome_noted() {
    OutcomeNote note;
    static const OutcomeNote::What what[] = {OutcomeNote::NOTHING, OutcomeNote::MESSAGE, OutcomeNote::ANSWER_FAULT,
                                             OutcomeNote::DRIVE, OutcomeNote::DRIVE_HELD, OutcomeNote::SIGNATURE,
                                             OutcomeNote::FAILED};
    note.what = what[outcome.noted];
    note.code = outcome.code;
    note.detail = outcome.detail;
    note.text = outcome.text;
    note.line = outcome.line;
    return note;
}

void outcome_reset() {
    outcome = Outcome{};
    host_cause.clear();
}
