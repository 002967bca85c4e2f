// report_error: the one way every failure, warning and notice reaches the
// user and the log. The texts are in message_tables.h; the box is drawn
// with the window layer (ui/window.h), the alert is ui/tunes.h's.
#pragma once

#include <cstdint>

// How the user may answer a report. Plain enums, so the names read short at
// every call, with their own types, so a prompt and a mode cannot be swapped.
enum ReportPrompt : uint16_t {
    continue_any_key = 0,  // any key returns; nothing is logged
    exit_any_key = 1,      // any key ends the run after the log entry
    enter_or_f10 = 2,      // logged; F10 ends the run, any other key returns
};

// What the report shows. A caller that raises a code only when a condition
// holds passes `condition ? plain : silent`.
enum ReportMode : uint16_t {
    silent = 0,           // nothing at all: no sound, no box, no log
    plain = 1,
    with_dos_report = 2,  // adds the line naming dos_errno
};

// Shows the message of `code` (category in the high byte, row in the low
// byte) with install_state.detail_line above it for codes below 0x100,
// takes the answer from the answer source (a key; from an answer file
// none, and F10 for every box that would wait for one) and logs it.
// Returns only for silent, for continue_any_key, and for enter_or_f10
// answered with anything but F10; otherwise the run ends inside the call
// through fatal_exit.
void report_error(uint16_t code, ReportPrompt prompt, ReportMode mode);

// The report that ends the run: report_error with exit_any_key, after
// whose key the run ends through fatal_exit. `mode` is plain or
// with_dos_report; silent is taken as plain, since a fatal report that
// shows nothing would end the run unexplained.
[[noreturn]] void report_fatal(uint16_t code, ReportMode mode);
