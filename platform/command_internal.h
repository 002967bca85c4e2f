// What the files of the command processor share: one routine for each kind
// of command line. The public face is platform/command.h.
#pragma once

#include <string>
#include <vector>

// The built-in copy: `source` a file, a wildcard or a directory (all its
// files); `destination` a directory or a file name, empty for the current
// directory. 0, or 1 with the reason logged.
int command_copy(const std::string& source, const std::string& destination);

// PROG< FILE: a host executable started with standard input from `input`,
// or an archive extracted into the current directory. The result of the
// command: 0, or non-zero with the reason logged.
int command_run_program(const std::string& program, const std::string& input);

// Extracts the archive open on host descriptor `fd` (named `name` in the
// log) into the current DOS directory. `replace` answers every question
// about an existing file. 0; 1 when it is no archive libarchive reads
// (nothing written); 2 when it was refused or failed (reason logged).
int command_extract(int fd, const std::string& name, bool replace);

// After a host program has run in the directory `dir_fd` is a handle on:
// every entry it made is given its DOS name (upper case, 8.3); links and
// special files are removed. 0, or -1 when something could not be made
// right (two names that differ only by case, a name DOS cannot hold), the
// reason logged.
int command_tidy_tree(int dir_fd, const std::vector<std::string>& before);
// Every entry below the directory `dir_fd` is a handle on, as host paths
// relative to it (links not followed), for command_tidy_tree.
std::vector<std::string> command_list_tree(int dir_fd);

// The entry that stopped an extraction, for run_command_failed_entry.
void command_note_failed_entry(const std::string& dos_path);

// The reason a command failed, as a log line of its own.
void command_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
