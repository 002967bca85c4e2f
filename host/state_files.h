// Files in a folder of the host's state (state_dir.h): the host's own
// records that outlive a run, such as its copies of the receipts of the
// installations it made. Each is read only as a regular file of its own
// (never through a link), written whole through a new file that takes
// its name once it is on the disk (host_replace.h), renamed and removed
// by name. What the files hold is their owners'.
#pragma once

#include <cstddef>
#include <string>

// The file `name` (one name, no '/') of the state's subfolder `sub`, of at
// most `limit` bytes. 0 with *data; 1 when there is none; -1 with *error.
int host_state_file_read(const char* sub, const std::string& name, std::size_t limit, std::string* data,
                         std::string* error);
// Writes it whole, mode 0600. 0, or -1 with *error.
int host_state_file_write(const char* sub, const std::string& name, const std::string& data, std::string* error);
// `from` takes the place of `to`. 0, 1 when `from` is not there, -1 with *error.
int host_state_file_rename(const char* sub, const std::string& from, const std::string& to, std::string* error);
// Removes it (none there is no error). 0, or -1 with *error.
int host_state_file_remove(const char* sub, const std::string& name, std::string* error);
