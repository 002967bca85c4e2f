// Keyboard BIOS of the DOS machine: key words (scan code in the high byte,
// character in the low byte) from the terminal or from a key script.
#pragma once

#include <cstdint>

// Waits for one key. `idle` (when given) runs before the wait and again
// between short sleeps, so a waiting installer uses next to no processor.
// Headless: idle runs once, the screen is dumped, and the script's next key
// is taken; an exhausted script ends the run with status 3. F4 on a
// diskette changer swaps the diskette and is not returned. Returns 0 when
// a signal (SIGINT, SIGTERM, SIGHUP) is pending; the caller ends the run.
uint16_t kbd_wait_key(void (*idle)());

// True when a key is waiting (typed ahead); never blocks.
bool kbd_key_waiting();
// Drops every typed-ahead key.
void kbd_flush();

// Parses a key script (the text of a --keys file) into key words:
// tokens Enter Esc F10 Tab Up Down Left Right Home End PgUp PgDn Del
// Backspace Space F4, "quoted text" typed character by character (UTF-8,
// typed as CP866), or a key word such as 0x1C0D. 0, or -1 with *error set.
#include <string>
#include <vector>
int kbd_parse_script(const std::string& text, std::vector<uint16_t>* keys, std::string* error);
