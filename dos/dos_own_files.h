// The installer's own files on a drive (the receipt), which no DOS call
// sees or makes; read, written and removed under the journal.
#pragma once

#include <cstddef>
#include <string>

// A file of the installer's own in the DOS directory `dir`, under a name
// that no DOS call sees or makes (the receipt "INS_LIST.$$$"): a regular
// file or nothing, never a link. The whole file, of at most `limit` bytes
// (dos_errno 2 when there is none, 13 when it is larger, 5 when something
// else stands there); written whole or removed under the journal, like
// every other change of a run. 0, or -1 with dos_errno.
int dos_own_file_read(const char* dir, const char* name, std::size_t limit, std::string* data);
int dos_own_file_write(const char* dir, const char* name, const std::string& data);
int dos_own_file_remove(const char* dir, const char* name);
// Its host path (for messages and the host's own records).
int dos_own_file_host_path(const char* dir, const char* name, std::string* host_path);
