// The peer of the first-wait benchmark: a program that only starts ncurses,
// draws one screen (a double box with text) and waits for a key, which it
// does not get: the wait has a timeout of 0, so the program ends right at
// its first key wait, as the headless installer with an empty key script
// does. Output and input are /dev/null, so no terminal is needed.
#define NCURSES_WIDECHAR 1

#include <clocale>
#include <cstdio>

#include <curses.h>

int main() {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* in = std::fopen("/dev/null", "r");
    if (!out || !in) return 1;
    SCREEN* term = newterm("xterm-256color", out, in);
    if (term == nullptr) return 1;
    set_term(term);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    if (has_colors()) start_color();
    init_pair(1, COLOR_CYAN, COLOR_BLUE);
    attron(COLOR_PAIR(1));
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) mvaddstr(r, c, r == 0 || r == 24 ? "═" : c == 0 || c == 79 ? "║" : " ");
    mvaddstr(1, 20, "У С Т А Н О В К А      П Р О Г Р А М М Ы");
    refresh();
    timeout(0);
    getch();
    endwin();
    delscreen(term);
    return 0;
}
