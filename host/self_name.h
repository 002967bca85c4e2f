// The name the program was started by: the last part of argv[0], as the
// user typed it ("zelvo-start", "START.EXE" from a kit's diskette, "mkkit"
// in a build tree). Every line a program prints about itself begins with
// it. The DOS program name of message 0x10B is messages/program_name's.
#pragma once

#include <string>

// Takes the name from argv[0]; `fallback` when argv[0] is missing or empty.
// A byte of it that is no UTF-8 becomes U+FFFD.
void self_name_set(const char* argv0, const char* fallback);

// The name set, or "start" before any.
const std::string& self_name();

// "NAME VERSION\n", the first line of every --version.
std::string self_version_text();
