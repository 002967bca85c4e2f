// The cell buffer of the DOS screen, its two writes that know no window
// (the whole screen cleared, a text at a screen position), and the one
// backend that shows it. The window layer writes `screen` directly; the
// backends (screen_terminal.cpp, screen_headless.cpp) read it out. Choosing the backend from the host
// options is screen_open's job; the screen dump file is screen_dump.cpp's.
#include "term/screen.h"

#include "term/screen_backends.h"
#include "term/speaker.h"

namespace {

constexpr ScreenState power_on_state() {
    ScreenState s{};
    for (auto& row : s.cells)
        for (auto& cell : row) cell = ScreenCell{' ', 0x07};
    s.cursor_row = 0;
    s.cursor_col = 0;
    s.cursor_start = 6;
    s.cursor_end = 7;
    s.cursor_visible = true;
    s.blink = true;
    return s;
}

// The backend now open, null when none is.
const ScreenBackend* active_backend = nullptr;

}  // namespace

constinit ScreenState screen = power_on_state();

void screen_reset() { screen = power_on_state(); }

void screen_clear(uint8_t attr) {
    for (auto& row : screen.cells)
        for (auto& cell : row) cell = ScreenCell{' ', attr};
    screen.cursor_row = 0;
    screen.cursor_col = 0;
}

void screen_print(int row, int col, uint8_t attr, const char* text) {
    if (!text || row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return;
    for (; *text && col < SCREEN_COLS; ++text, ++col) screen.cells[row][col] = ScreenCell{static_cast<uint8_t>(*text), attr};
}

bool screen_is_open() { return active_backend != nullptr; }

const ScreenBackend* screen_backend() { return active_backend; }

void screen_set_backend(const ScreenBackend* backend) { active_backend = backend; }

void screen_refresh() {
    if (active_backend && active_backend->refresh) active_backend->refresh();
}

void screen_close() {
    // A tone still on is silenced (and traced) while the backend is there.
    speaker_stop();
    // Cleared first, so that a second call (an atexit handler after an
    // explicit close, or a close from inside a failing close) does nothing.
    const ScreenBackend* backend = active_backend;
    active_backend = nullptr;
    if (backend && backend->close) backend->close();
    screen_dump_close();
}
