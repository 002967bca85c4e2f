// host_private_file: O_TMPFILE, which the kernel makes without a name, so
// no other process can open it by one and nothing is left behind by a
// kill.
#include "host/private_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/host_calls.h"

int host_private_file() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folders[] = {tmpdir && *tmpdir == '/' ? tmpdir : "", "/var/tmp", "/tmp"};
    int error = ENOENT;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        int fd = host_calls.open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        error = errno;
    }
    errno = error;
    return -1;
}
