// What an extraction will make, journaled between its checking and its
// writing pass (dos_expect_new): every directory and new file of its
// entries, and a temporary name beside each file it will replace, so that
// the writing costs the journal one flush, not one a file. Which entries
// are written is command_archive.cpp's; the records are archive_entries.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "shell/archive_entries.h"

// Journals what the entries of `all` that `wanted` takes (by DOS path and kind)
// will make; with `replace`, each existing file's temporary number (taken
// from *counter, none that names an entry) goes into *planned by entry. 0,
// or -1 with dos_errno.
int archive_expect(const ArchiveEntries& all, bool replace, const std::function<bool(const std::string&, bool directory)>& wanted,
                   unsigned* counter, std::unordered_map<uint32_t, unsigned>* planned);
