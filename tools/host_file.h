// Reading host files for the kit tools (manifests, payload files, kit
// files, tables), taken safely: a file is read only when it is a regular
// file of a size its format allows, so that a directory, a FIFO, a device
// such as /dev/zero or a huge file gets one line of refusal, never a hang,
// an exhausted memory or an exception. The installer itself reads files
// only through the DOS layer (dos/).
#pragma once

#include <cstdint>
#include <string>

// Opens `path` (a link to a regular file is followed) without blocking and
// checks it: a regular file of at most `limit` bytes. The descriptor (the
// caller closes it) with its size in *size, or -1 with *why set to what
// the message says after the file name ("is a directory", ...).
int open_input_file(const std::string& path, uint64_t limit, uint64_t* size, std::string* why);

// All of such a file. False with *why.
bool read_input_file(const std::string& path, uint64_t limit, std::string* data, std::string* why);

// The bytes of the regular file at `path` (at most 2 GB) into *bytes.
// false when it cannot be opened or read, or is no regular file; *bytes is
// then undefined.
bool read_whole_file(const std::string& path, std::string* bytes);
