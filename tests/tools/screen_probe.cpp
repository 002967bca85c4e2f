// A test program for the screen backends: opens the screen as the installer
// does, draws boxes, Cyrillic and every colour, and echoes the key words it
// reads (on the screen and, with --echo FILE, one line each in that file);
// --pid FILE tells a test whom to send a signal.
// Keys: q ends normally, f ends through exit() without closing the screen
// (the atexit path), c crashes (abort), b sounds an alert, h hides or shows
// the cursor, k switches blinking, r redraws from scratch. A pending
// signal ends it as fatal_exit would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "dos/dos.h"
#include "driver/host_setup.h"
#include "host/host_signals.h"
#include "host/self_name.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "term/speaker.h"
#include "term/term_setup.h"
#include "text/cp866.h"

namespace {

std::FILE* echo_file = nullptr;
unsigned idle_calls = 0;

void put(int row, int col, uint8_t attr, const char* cp866) {
    for (int i = 0; cp866[i] && col + i < SCREEN_COLS; ++i)
        screen.cells[row][col + i] = {static_cast<uint8_t>(cp866[i]), attr};
}

void draw() {
    screen_reset();
    for (auto& row : screen.cells)
        for (auto& cell : row) cell = {' ', 0x13};
    // A double box with a single one inside, as the title screen and the
    // dialogs draw them.
    put(0, 0, 0x13, "╔══════════════════════════════════════════════════════════════════════════════╗"_866);
    for (int r = 1; r < 23; ++r) {
        put(r, 0, 0x13, "║"_866);
        put(r, 79, 0x13, "║"_866);
    }
    put(23, 0, 0x13, "╚══════════════════════════════════════════════════════════════════════════════╝"_866);
    put(1, 2, 0x1C, "У С Т А Н О В К А   Проверка экрана"_866);
    put(1, 66, 0x19, "Z E L V O"_866);
    put(3, 4, 0x37, "┌──────────────────┐"_866);
    put(4, 4, 0x37, "│ Ёё № АБВ абв эюя │"_866);
    put(5, 4, 0x37, "└──────────────────┘"_866);
    // Every foreground on every background, and bit 7.
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) screen.cells[7 + bg][4 + fg] = {'X', static_cast<uint8_t>(bg << 4 | fg)};
    put(16, 4, 0xBE, "   Проверка дисков   "_866);
    for (int c = 0; c < SCREEN_COLS; ++c) screen.cells[24][c] = {' ', 0x4F};
    put(24, 0, 0x4F, "Enter.Выбор"_866);
    put(24, 71, 0x4F, "F10.Выход"_866);
    put(24, 0, 0x4E, "Enter");
    put(24, 71, 0x4E, "F10");
    screen.cursor_row = 4;
    screen.cursor_col = 6;
}

// Rewrites a clock at every call, as the installer's clock_tick does: the
// cells change once a second.
void idle() {
    ++idle_calls;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "idle %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    put(20, 50, 0x30, text);
}

void show_key(uint16_t key) {
    char text[40];
    std::snprintf(text, sizeof text, "key 0x%04X", key);
    put(21, 4, 0x3E, text);
    if (echo_file) {
        std::fprintf(echo_file, "%s\n", text);
        std::fflush(echo_file);
    }
}

void alert() {
    for (int i = 0; i < 3; ++i) {
        speaker_tone(800);
        speaker_wait(80);
        speaker_stop();
        if (i < 2) speaker_wait(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    self_name_set(argv[0], "screen_probe");
    TermSetup term;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keys" && i + 1 < argc)
            term.keys_file = argv[++i];
        else if (a == "--screen-dump" && i + 1 < argc)
            term.screen_dump_file = argv[++i];
        else if (a == "--quiet")
            term.quiet = true;
        else if (a == "--echo" && i + 1 < argc)
            echo_file = std::fopen(argv[++i], "a");
        else if (a == "--pid" && i + 1 < argc) {
            if (std::FILE* f = std::fopen(argv[++i], "w")) {
                std::fprintf(f, "%d\n", static_cast<int>(getpid()));
                std::fclose(f);
            }
        }
        else {
            std::fprintf(stderr, "usage: screen_probe [--keys FILE] [--screen-dump FILE] [--quiet] [--echo FILE] [--pid FILE]\n");
            return 2;
        }
    }
    term_setup(term);
    register_lower_hooks();
    host_install_signal_handlers();
    std::string error;
    if (screen_open(&error) < 0) {
        std::fprintf(stderr, "screen_probe: %s\n", error.c_str());
        return 1;
    }
    // Printed while the screen owns the terminal: shown after it is given back.
    dos_printf("screen_probe: a console line held while the screen was open\n");
    draw();
    for (;;) {
        uint16_t key = kbd_wait_key(idle);
        if (key == 0) {
            screen_close();
            std::printf("screen_probe: ended by signal %d\n", host_pending_signal());
            return 0;
        }
        show_key(key);
        switch (key & 0xFF) {
        case 'q':
            screen_close();
            std::printf("screen_probe: normal end\n");
            return 0;
        case 'f':
            std::exit(0);  // the screen is given back by the atexit handler
        case 'c':
            std::abort();
        case 'b':
            alert();
            break;
        case 'h':
            screen.cursor_visible = !screen.cursor_visible;
            break;
        case 'k':
            screen.blink = !screen.blink;
            break;
        case 'r':
            draw();
            break;
        }
    }
}
