// The machine's name and the user, each asked of the host once per call.
#include "host/host_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string host_machine_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string host_user_text() {
    uid_t uid = getuid();
    std::string number = "uid " + std::to_string(uid);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return number;
    return std::string(found->pw_name) + " (" + number + ")";
}
