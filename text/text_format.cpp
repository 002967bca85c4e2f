// printf-style text of any length. Measured first, then written into a
// string of that size, so that nothing is cut at a fixed buffer's end.
#include "text/text_format.h"

#include <cstdio>

bool text_vformat(std::string* out, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    out->clear();
    if (n >= 0) {
        out->assign(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(out->data(), out->size(), format, again);
        out->resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return n >= 0;
}

std::string text_format(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    text_vformat(&out, format, args);
    va_end(args);
    return out;
}
