// The host user's name and number (host_user.h), from the user database.
#include "host/host_user.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string host_user_text() {
    uid_t uid = geteuid();
    std::string number = "uid " + std::to_string(uid);
    struct passwd pw {}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || !pw.pw_name)
        return number;
    return std::string(pw.pw_name) + " (" + number + ")";
}
