// printf-style formatting into a string of whatever length the text
// takes: the one wrapper of vsnprintf, for the DOS layer's printf family,
// log lines, progress lines and parse complaints alike.
#pragma once

#include <cstdarg>
#include <string>

// The text into *out; false (and *out empty) when the C library refuses
// the format.
bool text_vformat(std::string* out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// The text, or an empty one when the format is refused.
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
