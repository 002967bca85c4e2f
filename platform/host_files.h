// Files of the host itself, outside every DOS drive: the answer file an
// unattended run reads, the one --save-answers writes, and the lines such a
// run prints on standard error. The DOS drives are dos.h's.
#pragma once

#include <string>

// The whole file at host path `path`. 0, or -1 with *error saying why.
// Only a regular file is read (a FIFO or a device would block or never end).
int host_read_file(const std::string& path, std::string* data, std::string* error);

// Writes `data` as the file `path`, replacing it only once the new text is
// complete (written beside it, then renamed). 0, or -1 with *error set.
int host_write_file(const std::string& path, const std::string& data, std::string* error);

// One line on standard error: `utf8` and a line end, in one write; then
// the hook, when one is set, gets it too (the support log keeps it).
void host_error_line(const std::string& utf8);
extern void (*host_error_line_hook)(const std::string& utf8);
