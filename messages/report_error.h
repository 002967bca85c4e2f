// report_error: the one way every failure, warning and notice reaches the
// user and the log, and the program's two speaker signals. The texts are in
// message_tables.h; the box is drawn with the window layer (ui/window.h).
#pragma once

#include <cstdint>

// How the user may answer a report.
enum ReportPrompt : int {
    continue_any_key = 0,  // any key returns; nothing is logged
    exit_any_key = 1,      // any key ends the run after the log entry
    enter_or_f10 = 2,      // logged; F10 ends the run, any other key returns
};

// What the report shows. Any non-zero value other than with_dos_report is
// plain, so callers may pass a condition as the mode.
enum ReportMode : int {
    silent = 0,           // nothing at all: no sound, no box, no log
    plain = 1,
    with_dos_report = 2,  // adds the line naming dos_errno
};

// Shows the message of `code` (category in the high byte, row in the low
// byte) with install_state.detail_line above it for codes below 0x100,
// waits for the answer and logs it. Returns only for silent, for
// continue_any_key, and for enter_or_f10 answered with anything but F10;
// otherwise the run ends inside the call through fatal_exit.
void report_error(uint16_t code, int prompt, int mode);

// Three short 800 Hz tones: every report, and the driver's questions.
void alert_beep();
// A low and a high blip: a key or an input the line editor refuses.
void reject_beep();
