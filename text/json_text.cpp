// json_quoted (json_text.h), through the one UTF-8 reader.
#include "text/json_text.h"

#include <cstdio>

#include "text/utf8.h"

// Walks the text one character at a time; quotes, backslashes and control bytes are tested before
// the decoder's result is used.
std::string json_quoted(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        Utf8Char ch = utf8_decode(s, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (ch.length == 0) {
            out += "\\ufffd";
        } else {
            out.append(s, i, ch.length);
        }
        // A malformed byte is skipped alone, so reading resumes at the very next byte.
        i += ch.length == 0 ? 1 : ch.length;
    }
    return out + "\"";
}
