// How a run ended, told to whoever started it: the exit status, and the
// one line on standard error that goes with it. --dos-status keeps the
// status of DOS (fatal_exit ends with 0) and only the line says why. The
// ends themselves are shutdown.h's; this file only notes why and turns
// that into a status.
#pragma once

#include <cstdint>
#include <string>

enum ExitStatus : int {
    EXIT_INSTALLED = 0,
    EXIT_WRONG_CALL = 1,     // the installer's own wrong call, a small terminal
    EXIT_HOST_OPTION = 2,    // a wrong host option
    EXIT_NO_KEY = 3,         // the key script ran out
    EXIT_MESSAGE = 4,        // a message box ended the run, or a journal
                             // that cannot be undone
    EXIT_ANSWER_FAULT = 5,   // the answer file could not answer the run
    EXIT_CANCELLED = 6,      // the user left a dialog or a question
    EXIT_OUTPUT = 8,         // what standard output was to carry (a plan, --help,
                             // --version) could not be written
    EXIT_SIGNATURE = 9,      // the kit was refused by its signature
    EXIT_DIFFERS = 10,       // --verify: the drives differ from the installation's receipt
    EXIT_NO_RECEIPT = 11,    // --verify, --repair, --uninstall: the root has no receipt
    EXIT_DRIVE_HELD = 12,    // another installation holds a drive: nothing
                             // was changed, try again later
};

// True when the exit status tells how the run ended (not --dos-status).
bool outcome_reported();

// The run ends because of the report of `code`; `detail` (CP866, may be
// null or empty), `text` (CP866, lines split by '\n') and `dos_report`
// (its "DOS report:" line, null without one) are what the box showed.
void outcome_note_message(uint16_t code, const char* detail, const char* text, const char* dos_report = nullptr);
// The run ends because the answer file cannot answer it; `line` (UTF-8)
// names the file, the line and the key.
void outcome_note_answer_fault(const std::string& line);
// The run ends because a drive holds a journal that one that did not
// finish left and that cannot be undone; `line` (UTF-8) says which. The
// status is that of a message.
void outcome_note_drive_refused(const std::string& line);
// The run ends because another running installation holds a drive (or a
// run killed after this one started left its journal there): nothing was
// changed, and a later run may go on. `line` (UTF-8) says which drive.
void outcome_note_drive_held(const std::string& line);
// The run ends because a step of an uninstall or repair failed; `line`
// (UTF-8) says which. The status is that of a message.
void outcome_note_failed(const std::string& line);
// The run ends because the kit is refused by its signature (a trusted key
// is known, or one is required); `line` (UTF-8) says why. The status is 9,
// also with --dos-status: the DOS program knew no such refusal, and a
// caller must never take it for an installation.
void outcome_note_signature_refused(const std::string& line);
// True once an answer-file fault was noted (the end then removes the log
// the run made, so that nothing is left written).
bool outcome_answer_fault();

// The status fatal_exit ends with: 0 without outcome_reported, else 4, 5,
// 6 or 12 after what was noted; 9 for a kit refused by its signature.
int outcome_fatal_status();

// Prints the noted line on standard error, once; the caller has given the
// terminal back first.
void outcome_print();

// The host's own cause of the failure about to be reported (UTF-8: the
// host error's text, the host file, how far a copy got, an archive's or a
// program's own words), which the DOS texts do not carry: set by the step
// that failed just before its report, ended with by that report's line
// (and so by the line on standard error and the support log's), and
// cleared by outcome_host_cause_clear once the report is made.
void outcome_host_cause(const std::string& utf8);
void outcome_host_cause_clear();

// The line for a message (UTF-8): "start: ended by message 0x107: ..."
// as outcome_note_message puts it, or with `ended` false "start: message
// 0x004: ..." for a notice the run went on after. The detail comes first,
// the DOS report after "; ", and the host cause in force last, after
// "; host: ".
std::string outcome_message_line(uint16_t code, const char* detail, const char* text, bool ended = true,
                                 const char* dos_report = nullptr);

// The line of a run the user left (UTF-8), which says that --save-answers,
// when given, saved nothing.
std::string outcome_left_line();

// What was noted, for the plan of a dry run: why the run ended, and for a
// message its code, detail line and text (UTF-8, each as one line).
struct OutcomeNote {
    enum What { NOTHING, MESSAGE, ANSWER_FAULT, DRIVE, DRIVE_HELD, SIGNATURE, FAILED };
    What what = NOTHING;  // NOTHING: installed, or left by the user; DRIVE:
                          // a journal left as it is; DRIVE_HELD: a drive
                          // another installation holds; SIGNATURE: the kit
                          // refused by its signature; FAILED: a step of an
                          // uninstall or repair
    uint16_t code = 0;
    std::string detail;
    std::string text;
    std::string line;  // the line for standard error
};
OutcomeNote outcome_noted();

// Back to the start of a run (tests).
void outcome_reset();
