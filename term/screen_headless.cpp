// The headless backend of --keys FILE: no terminal at all. The keys come
// from the script (handed out by keyboard.cpp), the screens go to the
// --screen-dump file (screen_dump.cpp), the speaker's tones become "tone"
// lines there, and nothing waits in real time.
#include "term/keyboard.h"
#include "term/screen_backends.h"
#include "term/term_setup.h"

namespace {

int headless_open(std::string* error) {
    // Unattended: no key at all; a key wait no answer covers ends the run.
    const TermSetup& setup = term_settings();
    if (setup.keys_file.empty()) {
        kbd_use_script({});
        return 0;
    }
    // start has read the script with its options; a test program that
    // sets the file name itself has it read here.
    std::vector<uint16_t> keys = setup.script_keys;
    std::string why;
    if (!setup.script_read && kbd_read_script(setup.keys_file, &keys, &why) < 0) {
        *error = "key script " + setup.keys_file + ": " + why;
        return -1;
    }
    kbd_use_script(keys);
    return 0;
}

void headless_close() {}

void headless_refresh() {}

}  // namespace

const ScreenBackend screen_headless_backend = {
    "headless",      headless_open, headless_close, headless_refresh,
    nullptr,         screen_dump_tone, nullptr,     nullptr,
};
