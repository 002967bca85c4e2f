// The support log of a run (--log FILE): UTF-8 lines, each with the time
// it was written, that a support person can read and keep after any end.
// It holds the program's version and command line, the drives as mapped
// with the diskettes as given, the kit, the answers, every file and
// directory the run wrote or removed with its size (the DOS layer's notes,
// dos.h), the lines of CONFIG.SYS and AUTOEXEC.BAT changed, every report
// with its code and text, every line said on standard error, and the end
// with its status and the time the run took. Each line reaches the file
// when it is written, so the log survives a crash. The log of DOS itself
// (\INS_INFO.$$$) is another file with a life of its own (shutdown.h).
// Nothing of it without --log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/answer_file.h"

// Opens the --log file and writes the head: the version, the process,
// the host's name and the user, and the command line as the host gave it
// (each host string escaped: a backslash as \\, a byte that is no
// printable UTF-8 as \xNN). The file may be what host_writable_file allows
// (a regular file, whose end the run's lines are added at, or a new name
// in an existing directory), never a link, a directory, a FIFO or a device. 0 (also without --log), or -1 with *error
// (one line for standard error; the run ends with status 2).
int support_log_open(const std::vector<std::string>& command_line, std::string* error);

// True while a support log is written.
bool support_log_open_now();

// One line (UTF-8), with the time and its UTC offset in front. Control
// bytes and bytes that are no UTF-8 in it are written \xNN, so that one
// line is one event.
void support_log_line(const std::string& utf8);

// The drives as mapped, after the host options are laid out: each drive's
// diskettes as given on the command line and the folders they are read
// from.
void support_log_drives();

// The kit the run installs: its control file (CP866 name), its title
// (CP866) and the distribution directory.
void support_log_kit(const char* control_name, const char* title);

// The answer a question got (from the keyboard or the answer file).
void support_log_answer(AnswerKey key, const Answer& answer);

// A report's box as it is shown, before anyone answers it: `line` as
// outcome_message_line gives it.
void support_log_box_shown(const std::string& line);

// A report that was shown: `line` as outcome_message_line gives it (its
// code, detail, text and DOS report), answered with `key` (0: by nobody).
void support_log_report(const std::string& line, uint16_t key);

// A line of CONFIG.SYS or AUTOEXEC.BAT (CP866): `old_line` became
// `new_line` ("" for a line added).
void support_log_config_line(const char* file, const std::string& old_line, const std::string& new_line);

// The run's changes were undone at its end (a rolled-back run): `what`
// says whether the drives are as before it.
void support_log_rolled_back(const std::string& what);

// The end: the exit status (or the signal that ends the run, `signal` not
// 0) and the time the run took. Written once; later ends add nothing.
void support_log_end(int status, int signal = 0);

// Closes the log without an end line (tests).
void support_log_close();
