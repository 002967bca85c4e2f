// Key decoding for the terminal backend: what the terminal sends, as
// ncursesw hands it out, turned into the BIOS key words the PC keyboard
// gives (the layout of typed characters is keyboard_layout.cpp's), with
// Esc told apart from the sequences that begin with it. The key wait
// sleeps on the terminal until input, a signal or its time; a resize
// redraws at once (terminal_draw.cpp), a Ctrl+Z suspends the run
// (terminal_signals.cpp).
#include <poll.h>

#include <cstring>
#include <iterator>

#include "term/keyboard.h"  // kbd_word_for_char; before curses
#include "term/terminal_internal.h"
#include "text/cp866.h"

// In this file KEY_* are the curses codes, and the BIOS words are spelt out.
namespace {

constexpr uint16_t BIOS_ESC = 0x011B;
constexpr uint16_t BIOS_BACKSPACE = 0x0E08;
constexpr uint16_t BIOS_ENTER = 0x1C0D;

// BIOS key words of the terminal's named keys.
struct NamedKey {
    int curses_key;
    uint16_t word;
};
const NamedKey named_keys[] = {
    {KEY_UP, 0x4800},       {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
    {KEY_HOME, 0x4700},     {KEY_END, 0x4F00},   {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},
    {KEY_IC, 0x5200},       {KEY_DC, 0x5300},    {KEY_BACKSPACE, BIOS_BACKSPACE},
    {KEY_ENTER, BIOS_ENTER}, {KEY_BTAB, 0x0F00},
    {KEY_A1, 0x4700},       {KEY_A3, 0x4900},    {KEY_B2, 0x4C00},    {KEY_C1, 0x4F00},
    {KEY_C3, 0x5100},       {KEY_FIND, 0x4700},  {KEY_SELECT, 0x4F00},
};

// F1-F10 are 0x3B00-0x4400, F11 and F12 0x8500 and 0x8600; a terminal's
// F13-F24 are Shift+F1 to Shift+F12.
uint16_t function_key_word(int n) {
    if (n >= 1 && n <= 10) return static_cast<uint16_t>((0x3A + n) << 8);
    if (n == 11 || n == 12) return static_cast<uint16_t>((0x85 + n - 11) << 8);
    if (n >= 13 && n <= 22) return static_cast<uint16_t>((0x54 + n - 13) << 8);
    if (n == 23 || n == 24) return static_cast<uint16_t>((0x87 + n - 23) << 8);
    return 0;
}

struct KeyState {
    uint16_t pending[8] = {};  // decoded keys not yet handed out
    int pending_count = 0;
};
KeyState keys;

void push_key(uint16_t word) {
    if (keys.pending_count < static_cast<int>(std::size(keys.pending))) keys.pending[keys.pending_count++] = word;
}

// The BIOS word of a character typed on the terminal; 0 when it has none.
uint16_t word_of_char(wint_t ch) {
    if (ch == 0x7F) return BIOS_BACKSPACE;  // what most terminals send for Backspace
    if (ch == '\n') return BIOS_ENTER;
    if (ch < 0x80) return kbd_word_for_char(static_cast<unsigned char>(ch));
    int b = cp866_from_code_point(static_cast<char32_t>(ch));
    if (b < 0) return 0;
    return kbd_word_for_char(static_cast<unsigned char>(b));
}

uint16_t word_of_key(int key) {
    if (key >= KEY_F(1) && key <= KEY_F(24)) return function_key_word(key - KEY_F0);
    for (const NamedKey& k : named_keys)
        if (k.curses_key == key) return k.word;
    return 0;
}

// Reads one more input character without waiting; false when none is there.
bool next_now(int* result, wint_t* ch) {
    timeout(0);
    *result = get_wch(ch);
    return *result != ERR;
}

// After Esc: nothing more means Esc itself; ESC [ or ESC O begins a
// sequence curses does not know (dropped whole, so that it never reads as
// Esc and a cancelled dialog); any other character is Alt with that key.
void decode_after_escape() {
    int r;
    wint_t ch;
    if (!next_now(&r, &ch)) {
        push_key(BIOS_ESC);
        return;
    }
    if (r == KEY_CODE_YES) {
        // Esc and then a key curses knew: two keys.
        push_key(BIOS_ESC);
        if (uint16_t w = word_of_key(static_cast<int>(ch))) push_key(w);
        return;
    }
    if (ch == 0x1B) {
        push_key(BIOS_ESC);
        push_key(BIOS_ESC);
        return;
    }
    if (ch == '[' || ch == 'O') {
        bool csi = ch == '[';
        for (int n = 0; n < 32 && next_now(&r, &ch); ++n) {
            if (r != OK) break;
            if (!csi || (ch >= 0x40 && ch <= 0x7E)) break;  // the final byte
        }
        return;
    }
    uint16_t w = word_of_char(ch);
    if (w >> 8) push_key(static_cast<uint16_t>(w & 0xFF00));
}

// Decodes everything curses can hand out without waiting into pending
// keys; a resize redraws at once.
void take_ready_input() {
    // An Esc sequence may give two keys: room for them is left.
    while (keys.pending_count + 2 <= static_cast<int>(std::size(keys.pending))) {
        int r;
        wint_t ch = 0;
        if (!next_now(&r, &ch)) return;
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                terminal_draw_check_size();
                terminal_draw_refresh();
                continue;
            }
            if (uint16_t w = word_of_key(static_cast<int>(ch))) push_key(w);
        } else if (ch == 0x1B) {
            decode_after_escape();
        } else if (uint16_t w = word_of_char(ch)) {
            push_key(w);
        }
    }
}

}  // namespace

void terminal_keys_reset() { keys = KeyState{}; }

bool terminal_keys_poll(uint16_t* key, int timeout_ms) {
    if (!terminal.open) return false;
    if (keys.pending_count == 0) take_ready_input();
    if (keys.pending_count == 0 && timeout_ms != 0) {
        // One sleep until input, a signal (a resize is one) or the time.
        pollfd input{fileno(terminal.in), POLLIN, 0};
        poll(&input, 1, timeout_ms);
        terminal_signals_suspend_if_asked();
        take_ready_input();
    }
    if (keys.pending_count == 0) return false;
    *key = keys.pending[0];
    std::memmove(keys.pending, keys.pending + 1, --keys.pending_count * sizeof(uint16_t));
    // Keys pressed while the screen cannot be seen answer nothing.
    return !terminal_draw_too_small();
}
