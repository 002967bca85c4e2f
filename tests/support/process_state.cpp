// reset_process_state: every module's state back to its start. A module
// that gains state gets its reset here, once, rather than in the fixtures.
#include "dos/dos_written.h"
#include "tests/support/process_state.h"

#include "dbf/dbf_table.h"
#include "dos/dos.h"
#include "dos/dos_digests.h"
#include "dos/journal/journal.h"
#include "driver/answer_sources.h"
#include "driver/host_setup.h"
#include "driver/startup.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "kit/kit_key.h"
#include "kit/signed_kit.h"
#include "messages/message_tables.h"
#include "run/answers.h"
#include "run/host_options.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "shell/command.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "term/speaker.h"
#include "term/term_setup.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

// The DOS layer's own handler, as the test program found it.
const DosCriticalHandler initial_critical_handler = dos_get_critical_handler();

}  // namespace

void reset_process_state() {
    host_calls_restore();
    // The table goes before the files: closing it writes to its stream.
    dbf_close();
    dos_close_all_files();
    dos_journal_reset();
    dos_written_end();
    dos_reset_stdout();
    dos_reset_drives();
    dos_digests_forget();
    dos_reset_environment();
    dos_thaw_clock();
    dos_reset_memory();
    dos_set_critical_handler(initial_critical_handler);
    host_clear_pending_signal();
    dos_errno = 0;
    host_options = HostOptions{};
    command_reset();
    kit_key_set(-1);
    signed_kit_setup({}, false);
    term_setup(TermSetup{});
    register_lower_hooks();

    kbd_stop_script();
    key_idle_hook = nullptr;
    win_close_all();
    screen_close();  // the backend a test set, and the dump file
    screen_reset();
    speaker_reset();
    clock_reset();

    install_state_reset();
    answers_reset();
    answer_sources_choose();
    outcome_reset();
    message_tables_reset();
    register_teardown();
}
