// What the host options say of the screen, the keyboard and the speaker,
// handed down once at start-up, and the hooks through which the terminal
// side reaches what lies beside it: the diskette changer behind F4, and
// standard output held while the terminal is the screen. Both are set from
// above (driver/), so that term/ and dos/ never include each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TermSetup {
    std::string keys_file;              // --keys FILE: headless, keys from FILE
    bool script_read = false;           // script_keys holds the file's keys
    std::vector<uint16_t> script_keys;
    std::string screen_dump_file;       // --screen-dump FILE
    bool quiet = false;                 // --quiet: no speaker, no bell
    bool answers_from_file = false;     // --answers: unattended, no terminal and no keys
};

// Takes the set-up in force; term_settings gives it back.
void term_setup(const TermSetup& setup);
const TermSetup& term_settings();

struct TermHooks {
    // F4 at a key wait: puts the next diskette into the changer. False when
    // there is no changer, and F4 is then an ordinary key. Null: none.
    bool (*swap_diskette)() = nullptr;
    // The terminal becomes the screen (true) or is given back (false):
    // what goes to standard output meanwhile is held, then printed. Null:
    // nothing is held.
    void (*hold_console)(bool hold) = nullptr;
};
extern TermHooks term_hooks;
