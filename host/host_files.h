// Files of the host itself, outside every DOS drive: the answer file an
// unattended run reads, the one --save-answers writes, and the lines such a
// run prints on standard error. The DOS drives are dos.h's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The whole file at host path `path`, of at most `limit` bytes. 0, or -1
// with *error saying why. Only a regular file is read (a FIFO or a device
// would block or never end); a larger one is refused by its size before a
// byte is read, and one that grows past the limit meanwhile when it does.
int host_read_file(const std::string& path, std::size_t limit, std::string* data, std::string* error);

// The rest of the open file `fd`, from where it stands to its end, of at
// most `limit` bytes, as *data. 0, or -1 with errno (EFBIG when it holds
// more).
int host_read_rest(int fd, std::size_t limit, std::string* data);

// What a file of this mode is, when it is not the regular file asked for,
// as a message says it after the name ("is a link, not a file").
const char* host_file_kind(mode_t mode);

// Whether `path` may be written by host_write_file: a regular file, or a
// new name in an existing directory. A link (whatever it leads to), a
// directory, a FIFO, a socket or a device is refused. 0, or -1 with *why
// saying what stands there ("is a link, not a file").
int host_writable_file(const std::string& path, std::string* why);

// Writes `data` as the file `path`, replacing it only once the new text is
// complete and on the disk (written beside it under a new name of its own,
// flushed, then renamed). Only what host_writable_file allows is replaced:
// something else put there meanwhile is refused, never written through. 0,
// or -1 with *error set.
int host_write_file(const std::string& path, const std::string& data, std::string* error);

// One line on standard error: `utf8` and a line end, in one write; then
// the hook, when one is set, gets it too (the support log keeps it).
void host_error_line(const std::string& utf8);
extern void (*host_error_line_hook)(const std::string& utf8);

// The user this process runs as (its effective user id).
uid_t host_running_user();
