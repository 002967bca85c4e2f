// A password typed at the terminal, for a tool that unlocks a key: read
// from /dev/tty with its echo off, so that it shows nowhere and never
// comes from a pipe by mistake.
#pragma once

#include <string>

// Writes `prompt` to the terminal, reads one line with the echo off and
// gives the echo back as it was. 0 with *out (the line end dropped), or -1
// with *why (no terminal, a read cut short).
int host_read_password(const std::string& prompt, std::string* out, std::string* why);
