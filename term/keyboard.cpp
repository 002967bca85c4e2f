// The keyboard BIOS: waiting for a key word while the idle routine runs,
// the typed-ahead test and flush, and the key script of headless runs.
// Where the keys come from is the backend's (terminal_keys.cpp decodes
// the terminal); the script's tokens are keyboard_script.cpp's.
#include <cstdio>
#include <cstdlib>

#include "host/host_signals.h"
#include "host/self_name.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "term/term_setup.h"

namespace {

// How long one sleep of the key wait lasts when the idle routine has not
// said when it must run again: short enough for anything that animates.
constexpr int POLL_MS = 40;
// The longest sleep: a signal that comes just before a sleep is seen
// after this at the latest.
constexpr int MAX_SLEEP_MS = 1000;

struct KeyboardState {
    bool scripted = false;          // keys come from `script`, not the backend
    std::vector<uint16_t> script;   // the key script of a headless run
    std::size_t next = 0;           // next key of `script` to hand out
    unsigned waits = 0;             // key waits of the script so far
    bool have_ahead = false;        // a key read by kbd_key_waiting, not yet taken
    uint16_t ahead = 0;
    int idle_due_ms = POLL_MS;      // what the last idle run asked for
};
KeyboardState kbd;

// Every key wait of a script that has no key left: the run cannot go on
// without hanging, so it ends here.
[[noreturn]] void script_used_up() {
    if (!term_settings().answers_from_file)
        std::fprintf(stderr, "%s: key script used up: no key for key wait %u\n", self_name().c_str(), kbd.waits);
    else
        std::fprintf(stderr, "%s: unattended run: key wait %u, which no answer covers\n", self_name().c_str(),
                     kbd.waits);
    std::fflush(stderr);
    screen_close();
    std::exit(3);
}

// F4 is the diskette changer's key, as a DOS emulator's swap key is: it
// puts the next diskette into the first changer drive (the distribution's
// drive A:) and is no key for the installer. Without a changer it is an
// ordinary key.
bool swap_diskette_key(uint16_t key) {
    return key == KEY_F4 && term_hooks.swap_diskette != nullptr && term_hooks.swap_diskette();
}

uint16_t wait_script_key(void (*idle)()) {
    for (;;) {
        if (host_pending_signal()) return 0;
        ++kbd.waits;
        if (idle) idle();
        screen_dump_wait();
        if (kbd.next >= kbd.script.size()) script_used_up();
        uint16_t key = kbd.script[kbd.next++];
        if (!swap_diskette_key(key)) return key;
    }
}

// One key from the backend within timeout_ms, or false.
bool poll_backend(uint16_t* key, int timeout_ms) {
    const ScreenBackend* backend = screen_backend();
    if (!backend || !backend->poll_key) return false;
    return backend->poll_key(key, timeout_ms);
}

}  // namespace

void kbd_use_script(const std::vector<uint16_t>& keys) {
    kbd.scripted = true;
    kbd.script = keys;
    kbd.next = 0;
    kbd.waits = 0;
    kbd.have_ahead = false;
}

void kbd_stop_script() {
    kbd.scripted = false;
    kbd.script.clear();
    kbd.next = 0;
    kbd.waits = 0;
}

std::size_t kbd_script_left() { return kbd.scripted ? kbd.script.size() - kbd.next : 0; }

uint16_t kbd_wait_key(void (*idle)()) {
    if (kbd.scripted) return wait_script_key(idle);
    if (!screen_backend() || !screen_backend()->poll_key) {
        // Neither a script nor a terminal: a wait would never end.
        std::fprintf(stderr, "%s: no keyboard: neither a key script nor a terminal is open\n", self_name().c_str());
        std::fflush(stderr);
        screen_close();
        std::exit(3);
    }
    bool dumped = false;
    for (;;) {
        if (host_pending_signal()) return 0;
        if (kbd.have_ahead) {
            kbd.have_ahead = false;
            return kbd.ahead;
        }
        kbd.idle_due_ms = idle ? POLL_MS : MAX_SLEEP_MS;
        if (idle) idle();
        screen_refresh();
        if (!dumped) {
            screen_dump_wait();
            dumped = true;
        }
        int sleep_ms = kbd.idle_due_ms < 0 || kbd.idle_due_ms > MAX_SLEEP_MS ? MAX_SLEEP_MS : kbd.idle_due_ms;
        uint16_t key = 0;
        if (poll_backend(&key, sleep_ms) && !swap_diskette_key(key)) return key;
    }
}

void kbd_idle_again_in(int ms) { kbd.idle_due_ms = ms; }

bool kbd_key_waiting() {
    if (kbd.scripted) return false;
    if (kbd.have_ahead) return true;
    uint16_t key = 0;
    do {
        if (!poll_backend(&key, 0)) return false;
    } while (swap_diskette_key(key));
    kbd.have_ahead = true;
    kbd.ahead = key;
    return true;
}

void kbd_flush() {
    if (kbd.scripted) return;
    kbd.have_ahead = false;
    uint16_t key = 0;
    while (poll_backend(&key, 0)) swap_diskette_key(key);
}
