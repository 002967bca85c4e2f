// The orderly ends of a run. Each step is harmless when the run has not got
// that far (no log yet, PATH untouched, no window open), because fatal_exit
// may be reached from the first checks of the control file on.
#include "run/shutdown.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "host/host_files.h"
#include "host/host_signals.h"
#include "host/self_name.h"
#include "run/answers.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/support_log.h"
#include "shell/command.h"
#include "term/screen.h"

namespace {

void (*teardown_steps[TEARDOWN_STEPS])() = {};
int (*last_word)(int status, bool installed) = nullptr;
bool installed_end = false;  // the normal end of an installation

void teardown(TeardownStep step) {
    if (teardown_steps[step] != nullptr) teardown_steps[step]();
}

void restore_critical_handler() {
    if (!install_state.critical_handler_installed) return;
    dos_set_critical_handler(install_state.saved_critical_handler);
    install_state.critical_handler_installed = false;
}

// PATH gets back the value it had at start, and the copy is released.
void restore_path() {
    if (install_state.saved_path == nullptr) return;
    std::string entry = "PATH=";
    entry += install_state.saved_path;
    dos_putenv(entry.c_str());
    std::free(install_state.saved_path);
    install_state.saved_path = nullptr;
}

void close_log() {
    if (!install_state.log_open) return;
    dos_close_stdout();
    install_state.log_open = false;
}

// After an answer-file fault the run leaves nothing behind: the log it
// made holds nothing yet (every report that logs ends an unattended run
// first), so it goes with the run.
void remove_log_of_refused_answers(bool log_was_open) {
    if (!log_was_open || !outcome_answer_fault()) return;
    if (dos_set_drive(install_state.log_drive) == 0 && dos_chdir("\\") == 0) dos_remove("\\ins_info.$$$");
}

// When the roll-back began, and whether it has said so.
uint64_t rollback_started = 0;
bool rollback_said = false;

// The terminal given back, so that a slow roll-back can say so.
void give_back_terminal() {
    screen_close();
    dos_hold_console(false);
}

// The terminal given back, then what must not be drawn over: the outcome
// line or the saved answers' complaint.
[[noreturn]] void leave(int status, void (*after_terminal)()) {
    dos_stdout_flush();
    give_back_terminal();
    // Said only now, with the terminal given back, so that it is seen.
    if (int error = dos_stdout_file_error())
        std::fprintf(stderr, "%s: the log INS_INFO.$$$ is incomplete: writing it failed: %s\n",
                     self_name().c_str(), std::strerror(error));
    // An end that did not commit leaves the drives as they were (fatal_exit
    // has rolled back already, with its line in the log).
    roll_back_run(nullptr);
    std::string left = dos_journal_left_line();
    if (!left.empty()) host_error_line(left);
    // A kit's program refused for want of a sandbox: why, and what a user
    // who trusts the kit can do.
    if (!command_refusal_line().empty()) host_error_line(command_refusal_line());
    if (after_terminal != nullptr) after_terminal();
    if (int sig = host_pending_signal()) {
        support_log_end(128 + sig, sig);
        host_end_by_signal(sig);
    }
    if (last_word != nullptr) status = last_word(status, installed_end);
    support_log_end(status);
    std::exit(status);
}

void print_outcome() { outcome_print(); }

}  // namespace

void teardown_register(TeardownStep step, void (*run)()) { teardown_steps[step] = run; }

void teardown_register_last_word(int (*step)(int status, bool installed)) { last_word = step; }

void end_if_signalled() {
    if (host_pending_signal() != 0) fatal_exit();
}

void roll_back_run(void (*between_steps)()) {
    bool changed = dos_journal_changed();
    int result = dos_journal_rollback(between_steps);
    if (changed)
        support_log_rolled_back(result == 0 ? "every change of the run is undone: the drives are as they were before it"
                                            : dos_journal_left_line());
}

void rollback_progress() {
    if (rollback_said || rollback_started == 0 || dos_elapsed_ms() - rollback_started <= 1000) return;
    rollback_said = true;
    std::fprintf(stderr, "%s: rolling back what the run changed...\n", self_name().c_str());
}

int critical_error_handler(unsigned) { return 3; }

void host_exit(int status) { leave(status, nullptr); }

void cancelled_exit() { leave(outcome_fatal_status(), print_outcome); }

void refused_exit() { leave(outcome_fatal_status(), print_outcome); }

void fatal_exit() {
    static bool ending = false;
    if (ending) leave(outcome_fatal_status(), print_outcome);  // a report raised while ending: just go
    ending = true;

    restore_critical_handler();
    teardown(TEARDOWN_CLOSE_SCREEN);
    teardown(TEARDOWN_IDLE_HOOK);
    if (dos_set_drive(install_state.target_drive) == 0) dos_chdir("\\");
    restore_path();
    dos_close_all_files();
    teardown(TEARDOWN_SHOW_CURSOR);
    // Every end before the commit undoes the run, with the terminal given
    // back and the log still open: it says so in its last line.
    give_back_terminal();
    rollback_started = dos_elapsed_ms();
    teardown(TEARDOWN_ROLL_BACK);
    bool log_was_open = install_state.log_open;
    close_log();
    remove_log_of_refused_answers(log_was_open);
    leave(outcome_fatal_status(), print_outcome);
}

void normal_teardown() {
    restore_critical_handler();
    if (dos_set_drive(install_state.target_drive) == 0) dos_chdir("\\");
    if (install_state.log_open) {
        close_log();
        dos_remove("\\ins_info.$$$");
    }
    teardown(TEARDOWN_TO_ROOT);
    restore_path();
    dos_close_all_files();
}

void normal_exit() {
    installed_end = true;
    teardown(TEARDOWN_IDLE_HOOK);
    teardown(TEARDOWN_CLOSE_SCREEN);
    teardown(TEARDOWN_SHOW_CURSOR);
    leave(EXIT_INSTALLED, answers_save);
}
