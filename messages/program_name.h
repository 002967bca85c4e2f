// The name of the installed program in the message of code 0x10B, which
// asks the user to run that program once before installing over it.
// report_error completes the message with it each time it shows 0x10B;
// the message's writable text is message_tables.h's, and the check that
// raises 0x10B is existing/installed_version.h's.
#pragma once

#include <cstddef>

// Rewrites `message` (the text of code 0x10B, writable, `capacity` bytes)
// in place: the program's name goes where the first run of 15 blanks
// begins, the text ends after it, and the closing line
// "\nПосле ее запуска повторите установку.\n" follows. A text without such a
// run stays as it was. The name is "Бухгалтерия" when "zel.exe" is in the
// current directory (the installation root), else the first line of the
// distribution's "version" file without its version number, else a phrase
// that stands for "the program being updated". A name too long for its
// line (46 characters) or for the buffer is cut.
void fill_program_name(char* message, std::size_t capacity);

// The trimming of the "version" file's first line, in place: its last
// character goes (the line break), then trailing blanks, then trailing
// digits and punctuation; letters and the blanks before a removed version
// number stay.
void trim_program_name(char* line);
