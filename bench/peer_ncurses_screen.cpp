// The peer of the terminal benchmarks: a small ncurses program that draws
// the screen the installer shows at its first key wait (read from the
// installer's --screen-dump) and waits for a key with a clock ticking once
// a second where the installer's clock stands, as any full-screen program
// with a clock would: one wakeup a second, a few cells drawn. A key ends
// it. It links ncursesw and nothing of the installer.
//
//   peer_ncurses_screen DUMP_FILE
#define NCURSES_WIDECHAR 1

#include <curses.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Dump {
    std::vector<std::wstring> rows;     // 25 rows of 80 characters
    std::vector<std::string> attrs;     // 25 rows of 160 hex digits
    int clock_row = 0, clock_col = 0;   // where the hours stand
};

std::wstring widen(const std::string& utf8) {
    std::vector<wchar_t> w(utf8.size() + 1);
    std::size_t n = std::mbstowcs(w.data(), utf8.c_str(), w.size());
    return n == static_cast<std::size_t>(-1) ? std::wstring() : std::wstring(w.data(), n);
}

bool read_dump(const char* path, Dump* d) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line.rfind("=== wait", 0) != 0) {
    }
    for (int r = 0; r < 25 && std::getline(in, line); ++r) d->rows.push_back(widen(line));
    if (!std::getline(in, line) || line.rfind("--- attributes", 0) != 0) return false;
    for (int r = 0; r < 25 && std::getline(in, line); ++r) d->attrs.push_back(line);
    if (d->rows.size() != 25 || d->attrs.size() != 25) return false;
    for (int r = 0; r < 25; ++r) {
        std::size_t at = d->rows[r].find(L"час.");
        if (at != std::wstring::npos && at >= 2) {
            d->clock_row = r;
            d->clock_col = static_cast<int>(at) - 2;
        }
    }
    return true;
}

// PC colours in curses order.
const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
short pairs[16][8];
short pairs_used = 0;

void set_look(unsigned attr, attr_t* a, short* pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    *a = (fg & 8) ? A_BOLD : A_NORMAL;
    short& p = pairs[fg][bg];
    if (p == 0 && pairs_used + 1 < COLOR_PAIRS) {
        p = ++pairs_used;
        init_pair(p, curses_colour[fg & 7], curses_colour[bg]);
    }
    *pair = p;
}

void draw_cell(int r, int c, wchar_t ch, unsigned attr) {
    attr_t a;
    short pair;
    set_look(attr, &a, &pair);
    wchar_t text[2] = {ch, L'\0'};
    cchar_t cc;
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(r, c, &cc);
}

void draw_clock(const Dump& d) {
    std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    char text[64];
    std::snprintf(text, sizeof text, "%2d час.%2d мин.%2d сек.", now.tm_hour, now.tm_min, now.tm_sec);
    std::wstring w = widen(text);
    unsigned attr = static_cast<unsigned>(std::strtoul(d.attrs[d.clock_row].substr(d.clock_col * 2, 2).c_str(), nullptr, 16));
    for (std::size_t i = 0; i < w.size() && d.clock_col + static_cast<int>(i) < 80; ++i)
        draw_cell(d.clock_row, d.clock_col + static_cast<int>(i), w[i], attr);
}

int ms_to_next_second() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int>(1000 - now.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "") || std::strstr(std::setlocale(LC_CTYPE, nullptr), "UTF-8") == nullptr)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    Dump d;
    if (argc != 2 || !read_dump(argv[1], &d)) {
        std::fprintf(stderr, "usage: %s DUMP_FILE (a screen dump of the installer)\n", argv[0]);
        return 2;
    }
    initscr();
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    if (has_colors()) start_color();
    curs_set(0);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80 && c < static_cast<int>(d.rows[r].size()); ++c)
            draw_cell(r, c, d.rows[r][c],
                      static_cast<unsigned>(std::strtoul(d.attrs[r].substr(c * 2, 2).c_str(), nullptr, 16)));
    for (;;) {
        draw_clock(d);
        refresh();
        timeout(ms_to_next_second());
        wint_t key;
        if (get_wch(&key) != ERR) break;
    }
    endwin();
    return 0;
}
