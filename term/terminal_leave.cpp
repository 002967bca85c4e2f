// Leaving the terminal's screen at an end or a suspend: a terminal type
// without an alternate screen (linux, vt100, vt220, ansi) keeps whatever
// was drawn last, so it is cleared; one with an alternate screen gets the
// shell's screen back from endwin itself. The rest of giving the terminal
// back (modes, handles, locale) is screen_terminal.cpp's.
#include <cstdio>

#include "term/terminal_internal.h"
// tputs, which honours a capability's padding; after everything else,
// because its capability names are macros.
#include <term.h>

namespace {

bool have_string(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0'; }

// tputs' way out: the terminal's own handle, as every drawing goes.
int put_terminal_char(int c) { return std::fputc(c, terminal.out); }

}  // namespace

bool terminal_leave_has_alternate_screen() { return have_string(tigetstr(const_cast<char*>("rmcup"))); }

void terminal_leave() {
    if (terminal.out == nullptr || terminal_leave_has_alternate_screen()) return;
    const char* clear_text = tigetstr(const_cast<char*>("clear"));
    if (!have_string(clear_text)) return;
    const char* normal = tigetstr(const_cast<char*>("sgr0"));
    if (have_string(normal)) tputs(normal, 1, put_terminal_char);
    tputs(clear_text, LINES > 0 ? LINES : 25, put_terminal_char);
    std::fflush(terminal.out);
}
