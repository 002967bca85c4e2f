// The video side of the DOS machine: a 25x80 buffer of cells (CP866 byte
// and PC attribute), the hardware cursor (position, shape, visibility) and
// the blink/intensity switch, and the backend that shows the buffer: a
// terminal (screen_terminal.cpp) or none at all with screen dumps
// (screen_headless.cpp), chosen once at start-up. The window layer
// (ui/window.cpp) draws into the buffer, as screen_clear and screen_print
// do; only the backend reads it out.
#pragma once

#include <cstdint>
#include <string>

enum { SCREEN_ROWS = 25, SCREEN_COLS = 80 };

struct ScreenCell {
    uint8_t ch;    // CP866 byte
    uint8_t attr;  // PC text attribute
};

struct ScreenState {
    ScreenCell cells[SCREEN_ROWS][SCREEN_COLS];
    int cursor_row, cursor_col;
    uint8_t cursor_start, cursor_end;  // shape, as scan lines (6, 7 by default)
    bool cursor_visible;
    bool blink;  // attribute bit 7 blinks (true) or gives a bright background
};

extern ScreenState screen;

// Puts the buffer in its power-on state: blanks in 0x07, cursor home, shown
// (tests).
void screen_reset();
// Blanks in `attr` on the whole screen, the cursor home.
void screen_clear(uint8_t attr);
// CP866 text from a screen position, cut at the right edge of the screen;
// a start off the screen shows nothing.
void screen_print(int row, int col, uint8_t attr, const char* text);

// The backend, a table of routines chosen by screen_open.
struct ScreenBackend {
    const char* name;
    int (*open)(std::string* error);  // 0, or -1 with a message
    void (*close)();                  // gives the terminal back as it was found
    void (*refresh)();                // shows what changed since the last refresh
    // Waits up to timeout_ms for a key; true with its BIOS key word.
    bool (*poll_key)(uint16_t* key, int timeout_ms);
    // A speaker tone that has ended: its frequency and how long it sounded
    // (the trace of the screen dump; null where nothing is traced).
    void (*tone)(int hz, int ms);
    // The live speaker, null where there is none (headless): sound starts
    // a tone of hz (0: silence) and is false when the terminal has no
    // speaker of its own; bell rings the terminal's bell once.
    bool (*sound)(int hz);
    void (*bell)();
};

// Chooses and opens the backend from the host options: headless with
// --keys, the terminal otherwise. 0, or -1 with *error set (say, a terminal
// under 80x25, or no terminal at all).
int screen_open(std::string* error);
// Gives the terminal back. Harmless when nothing is open; called on every end.
void screen_close();
bool screen_is_open();
const ScreenBackend* screen_backend();
void screen_refresh();

// Writes the block of a key wait to the --screen-dump file, when one is
// given: "=== wait N ===", 25 text lines (UTF-8), "--- attributes ---",
// 25 lines of hex attributes, "cursor ROW COL shown|hidden".
void screen_dump_wait();

// The dump file itself: screen_open opens it for --screen-dump (emptied
// first, so that each run writes a file of its own) and screen_close
// closes it. 0, or -1 with *error set.
int screen_dump_open(const std::string& path, std::string* error);
void screen_dump_close();
bool screen_dump_is_open();  // tests
// The block of wait number `wait_number` (from 1) as screen_dump_wait writes it.
std::string screen_dump_block(unsigned wait_number);
// Writes "tone HZ MS": a speaker tone of HZ that sounded for MS milliseconds.
void screen_dump_tone(int hz, int ms);
