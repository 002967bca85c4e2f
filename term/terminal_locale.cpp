// The locale of the terminal backend: ncursesw draws box characters and
// Cyrillic only under a UTF-8 LC_CTYPE, so the open switches to one (the
// user's own when it is UTF-8, else C.UTF-8) and every end puts back the
// one it found. The text itself stays CP866 in the cell buffer; turning it
// into glyphs is terminal_draw.cpp's.
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <string>

#include "term/terminal_internal.h"

namespace {

std::string saved_locale;  // LC_CTYPE as it was before the switch; "" when not switched

bool is_utf8_codeset() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
}

}  // namespace

bool terminal_locale_use_utf8() {
    const char* current = setlocale(LC_CTYPE, nullptr);
    saved_locale = current ? current : "C";
    if (setlocale(LC_CTYPE, "") && is_utf8_codeset()) return true;
    return setlocale(LC_CTYPE, "C.UTF-8") && is_utf8_codeset();
}

void terminal_locale_restore() {
    if (!saved_locale.empty()) setlocale(LC_CTYPE, saved_locale.c_str());
    saved_locale.clear();
}
