// Choosing the screen backend from the host options, once at start-up:
// headless with --keys or --answers, the terminal otherwise; the
// --screen-dump file and --quiet come along. Kept apart from the buffer (screen.cpp) so that code
// that only draws needs no host options.
#include <cstdlib>

#include "run/host_options.h"
#include "term/screen_backends.h"
#include "term/speaker.h"

namespace {

void close_at_exit() { screen_close(); }

}  // namespace

int screen_open(std::string* error) {
    if (screen_is_open()) return 0;
    // An unattended run (--answers) has no terminal either, and no keys.
    const bool headless = !host_options.keys_file.empty() || !host_options.answers_file.empty();
    const ScreenBackend* backend = headless ? &screen_headless_backend : &screen_terminal_backend;
    if (!host_options.screen_dump_file.empty() && screen_dump_open(host_options.screen_dump_file, error) < 0)
        return -1;
    if (backend->open(error) < 0) {
        screen_dump_close();
        return -1;
    }
    speaker_set_quiet(host_options.quiet);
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
