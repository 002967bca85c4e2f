// The host user the installer runs as, as records name it: "root (uid 0)",
// or "uid 1000" where the user has no name in the host's user database.
#pragma once

#include <string>

std::string host_user_text();
