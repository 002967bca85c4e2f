// Keyboard BIOS of the DOS machine: key words (scan code in the high byte,
// character in the low byte) from the terminal or from a key script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// BIOS key words the installer tests.
enum : uint16_t {
    KEY_ENTER = 0x1C0D,
    KEY_ESC = 0x011B,
    KEY_F10 = 0x4400,
    KEY_F4 = 0x3E00,
    KEY_TAB = 0x0F09,
    KEY_UP = 0x4800,
    KEY_DOWN = 0x5000,
    KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00,
    KEY_HOME = 0x4700,
    KEY_END = 0x4F00,
    KEY_PGUP = 0x4900,
    KEY_PGDN = 0x5100,
    KEY_DEL = 0x5300,
    KEY_BACKSPACE = 0x0E08,
    KEY_SPACE = 0x3920,
};
// How many keys the list above names: each has its name in a key script
// (keyboard_script.cpp), and only those.
enum { NAMED_KEYS = 16 };

// Waits for one key. `idle` (when given) runs before the wait and again
// each time the wait wakes; between runs the wait sleeps until the moment
// the idle routine named with kbd_idle_again_in (else a short while), a
// key, a resize of the terminal or a signal, and never over a second.
// Headless: idle runs once, the screen is dumped, and the script's next key
// is taken; an exhausted script ends the run with status 3. F4 on a
// diskette changer swaps the diskette and is not returned. Returns 0 when
// a signal (SIGINT, SIGTERM, SIGHUP) is pending; the caller ends the run.
uint16_t kbd_wait_key(void (*idle)());

// Called by the idle routine: it has nothing new to show for `ms`
// milliseconds (below 0: not until something else happens). The wait it
// runs in sleeps that long at most.
void kbd_idle_again_in(int ms);

// True when a key is waiting (typed ahead); never blocks (tests).
bool kbd_key_waiting();
// Drops every typed-ahead key.
void kbd_flush();

// Parses a key script (the text of a --keys file) into key words:
// tokens Enter Esc F10 Tab Up Down Left Right Home End PgUp PgDn Del
// Backspace Space F4, "quoted text" typed character by character (UTF-8,
// typed as CP866), or a key word such as 0x1C0D. 0, or -1 with *error set.
int kbd_parse_script(const std::string& text, std::vector<uint16_t>* keys, std::string* error);
// Reads and parses the key script file `path`: a regular file of at most
// 1 MB, read without blocking. 0, or -1 with *error ("line N: ..." for the
// text, else why the file cannot be read).
int kbd_read_script(const std::string& path, std::vector<uint16_t>* keys, std::string* error);

// Makes the keyboard a key script: from now on every key wait calls its idle
// routine once, dumps the screen (screen_dump_wait) and takes the next key
// of `keys`; a wait after the last key ends the run with status 3 and a line
// on standard error. Script keys are never typed ahead: kbd_key_waiting is
// false and kbd_flush drops nothing. The headless backend loads --keys FILE
// through here; unit tests call it directly, without any backend.
void kbd_use_script(const std::vector<uint16_t>& keys);
// Back to the backend's own keyboard (tests).
void kbd_stop_script();
// How many keys of the script are still to come (tests).
std::size_t kbd_script_left();

// The key word a PC keyboard (US layout, Russian letters on the ЙЦУКЕН
// keys) gives for a typed CP866 character: scan code of its key in the high
// byte, the character in the low byte. Characters without a key of their
// own (box drawing and the like) get scan code 0, as typed on the keypad.
uint16_t kbd_word_for_char(unsigned char ch);
