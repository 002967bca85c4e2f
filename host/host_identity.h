// Who and where a run is: the machine's name and the user the program
// runs as, for a record that support reads (the support log's head).
#pragma once

#include <string>

// The host name as the kernel gives it ("" when it cannot be had).
std::string host_machine_name();

// "NAME (uid N)" of the real user, or "uid N" when the user database
// knows none.
std::string host_user_text();
