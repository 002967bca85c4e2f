// Choosing the screen backend from the host options, once at start-up:
// headless with --keys or --answers, the terminal otherwise; the
// --screen-dump file and --quiet come along. Kept apart from the buffer
// (screen.cpp) so that code that only draws needs no set-up.
#include <cstdlib>

#include "term/screen_backends.h"
#include "term/speaker.h"
#include "term/term_setup.h"

namespace {

void close_at_exit() { screen_close(); }

}  // namespace

int screen_open(std::string* error) {
    if (screen_is_open()) return 0;
    // An unattended run (--answers) has no terminal either, and no keys.
    const TermSetup& setup = term_settings();
    const bool headless = !setup.keys_file.empty() || setup.answers_from_file;
    const ScreenBackend* backend = headless ? &screen_headless_backend : &screen_terminal_backend;
    if (!setup.screen_dump_file.empty() && screen_dump_open(setup.screen_dump_file, error) < 0)
        return -1;
    if (backend->open(error) < 0) {
        screen_dump_close();
        return -1;
    }
    speaker_set_quiet(setup.quiet);
    screen_set_backend(backend);
    // Every end through exit() gives the terminal back too, even one that
    // forgot to; screen_close does nothing the second time.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(close_at_exit);
    }
    return 0;
}
