// The system's folder of trusted keys, in the manner of apt's
// trusted.gpg.d: every "*.pub" file of a folder that only root may write.
// What the files hold is the kit floor's to read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct HostKeyFile {
    std::string path;  // the folder's path and the file's name
    std::string text;
};

// The "*.pub" files of `folder` (names starting with "." left out), in
// name order, each of at most `limit` bytes. 0 with none when the folder
// does not exist. -1 with *why (naming the path) when the folder, or a
// file of it, is one that anyone but root can write (not root's, or
// writable by its group or others), when such a name is a link or no
// regular file, or when it cannot be read.
int host_read_key_folder(const std::string& folder, std::size_t limit, std::vector<HostKeyFile>* out,
                         std::string* why);
