// The host's own state folder, outside every DOS drive: what the installer
// keeps about this machine between runs (its key, the receipts of the
// installations it made). Where it lies and how it is made are here; what
// goes into it belongs to the modules that keep it there.
//
// The folder is $ZELVO_STATE_DIR when that is set (tests, a machine that
// keeps it elsewhere); else /var/lib/zelvo for root and
// $XDG_STATE_HOME/zelvo for anyone else ($HOME/.local/state/zelvo when
// XDG_STATE_HOME is unset or not absolute). Missing folders are made with
// mode 0700. The folder itself and every folder made or opened below it
// are opened without following a link, and taken only when they belong to
// the running user and no one else may write them.
#pragma once

#include <string>

// The environment variable that names the folder.
inline constexpr char kStateDirVariable[] = "ZELVO_STATE_DIR";

// The folder's host path. "" with *error saying why when none can be named
// (no HOME, a ZELVO_STATE_DIR that is not absolute).
std::string host_state_dir_path(std::string* error);

// A handle (O_DIRECTORY, close-on-exec) on the folder, or on its subfolder
// `sub` (one name) when given, each made where missing. -1 with *error
// saying why (a link or something else where a folder should be, a folder
// of another user or one others may write, a failing disk).
int host_state_dir_open(const char* sub, std::string* error);
