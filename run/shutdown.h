// The two orderly ends of a run: fatal_exit, which every fatal report and
// every cancelled dialog reaches, and the normal end after a completed
// installation. Both give back what the run changed on the machine (the
// critical-error vector, PATH, open files, the screen and the terminal).
#pragma once

// The steps of an end that belong to the floors above this one: ui/ and
// driver/ fill them at start-up (teardown_register), and every end runs
// them at its own place in the order of the ends below. A step nobody
// registered is skipped, as is every step of a run that never got so far.
enum TeardownStep {
    TEARDOWN_CLOSE_SCREEN,   // every window closed, screen cleared in 0x07
    TEARDOWN_IDLE_HOOK,      // the key wait's idle routine removed
    TEARDOWN_SHOW_CURSOR,    // the cursor shown
    TEARDOWN_TO_ROOT,        // the installation root made current (normal end)
    TEARDOWN_ROLL_BACK,      // what the run changed undone (a fatal end), after
                             // the terminal is given back and before the log
                             // is closed; it calls rollback_progress between
                             // its steps
    TEARDOWN_STEPS
};

void teardown_register(TeardownStep step, void (*run)());

// The last word of every end that is not a signal's, once the terminal is
// given back, the drives committed or rolled back and the outcome said:
// given the status the run ends with (and whether it is the normal end of
// an installation), it returns the one to end with. A dry run prints its
// plan here (driver/ registers it); without one the status stands.
void teardown_register_last_word(int (*last_word)(int status, bool installed));

// Restores the critical-error handler, closes windows, clears the screen,
// removes the idle hook, gives PATH back, closes files, rolls the drives
// back to where they were before the run (the log stays on disk, with a
// line saying so at its end), shows the cursor, gives the terminal back and exits with status 0,
// or with the status of outcome.h when the outcome is reported (then the
// log of a run refused by its answer file goes too). Harmless at any point
// of the run, also before the log is open.
[[noreturn]] void fatal_exit();

// A signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is
// pending: the run ends here, through fatal_exit, as it does when the
// signal comes in a key wait. Long steps call it between their blocks, and
// every step after a command that a signal stopped, so that nothing after
// the signal is installed, edited or said to be.
void end_if_signalled();

// Undoes what the run changed (the journal's rollback, with
// `between_steps` between its steps), and says in the support log that it
// did, when there was anything to undo.
void roll_back_run(void (*between_steps)());

// Called by the roll-back step between its steps: once it has taken more
// than a second, one line on standard error says that the run is rolling
// back, so that a slow end is not taken for a hang.
void rollback_progress();

// The teardown after the completion steps: handler restored, log closed and
// deleted on the target drive, PATH given back, files closed.
void normal_teardown();

// The last steps of the normal end, after the reminder screen's key:
// idle hook removed, windows closed, screen cleared, cursor shown, the
// answers written for --save-answers, exit 0.
[[noreturn]] void normal_exit();

// The user left the scenario menu: nothing has been changed, and the run
// ends with status 0, or 6 with its line when the outcome is reported.
[[noreturn]] void cancelled_exit();

// The run ends before anything was drawn, for the reason noted in
// outcome.h (a drive it must not touch): the noted line and its status.
[[noreturn]] void refused_exit();

// Installed as the critical-error handler for the whole run: every critical
// error fails the DOS call (3) instead of prompting.
int critical_error_handler(unsigned error_code);

// Ends the program with `status` after the terminal has been given back
// (early ends of the command line, the exhausted key script). A log that
// could not be written whole is then named on standard error, and a run
// that a signal ended ends by that signal instead.
[[noreturn]] void host_exit(int status);
