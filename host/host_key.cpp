// host_key.h: the key file in the state folder, read or made through the
// host_calls seam.
#include "host/host_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/crypto_library.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/state_dir.h"

namespace {

bool have_key = false;
unsigned char key[host_key_size];

std::string failed(const char* what) { return std::string(kHostKeyName) + " " + what + ": " + std::strerror(errno); }

// Reads the key file open as `fd`; false with *error.
bool read_key(int fd, std::string* error) {
    struct stat st;
    if (host_calls.fstat(fd, &st) != 0) {
        *error = failed("cannot be read");
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != host_running_user() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(host_key_size)) {
        *error = std::string(kHostKeyName) +
                 " is refused: it must be a file of 32 bytes of this user's, which no one else may read";
        return false;
    }
    std::size_t got = 0;
    while (got < host_key_size) {
        ssize_t n = host_calls.read(fd, key + got, host_key_size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            *error = failed("cannot be read");
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the key under a name of its own, whole and on the disk, then gives
// it its name where none is there yet; a key another run named first is
// left to be read. 0
// made, 1 found made meanwhile, -1 with *error.
int make_key(int dir, std::string* error) {
    unsigned char fresh[host_key_size];
    std::string why;
    if (!crypto_library_ready(&why) || !random_bytes(fresh, sizeof fresh)) {
        *error = "no key can be made for this host: " + (why.empty() ? std::string("no random bytes") : why);
        return -1;
    }
    std::string temp = std::string(kHostKeyName) + ".new" + std::to_string(getpid());
    host_calls.unlinkat(dir, temp.c_str(), 0);  // one a process of this number left
    int fd = host_calls.openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = failed("cannot be made");
        return -1;
    }
    bool ok = host_calls.fchmod(fd, 0600) == 0 && host_calls.write(fd, fresh, sizeof fresh) ==
                                                     static_cast<ssize_t>(sizeof fresh) &&
              host_calls.fsync(fd) == 0;
    ok = host_calls.close(fd) == 0 && ok;
    int result = ok ? host_calls.renameat2(dir, temp.c_str(), dir, kHostKeyName, RENAME_NOREPLACE) : -1;
    if (result != 0 && ok && errno == EINVAL)  // no RENAME_NOREPLACE here: a second name cannot take one either
        result = host_calls.linkat(dir, temp.c_str(), dir, kHostKeyName, 0);
    int saved = errno;
    host_calls.unlinkat(dir, temp.c_str(), 0);
    errno = saved;
    if (result != 0) {
        if (ok && errno == EEXIST) return 1;
        *error = failed("cannot be made");
        return -1;
    }
    // The key's name on the disk before anything is sealed with it.
    if (host_calls.fsync(dir) != 0) {
        *error = failed("cannot be made");
        return -1;
    }
    std::memcpy(key, fresh, sizeof key);
    return 0;
}

}  // namespace

bool host_key(unsigned char out[host_key_size], std::string* error) {
    if (!have_key) {
        int dir = host_state_dir_open(nullptr, error);
        if (dir < 0) return false;
        bool ok = false;
        for (int tries = 0; tries < 2 && !ok; ++tries) {
            int fd = host_calls.openat(dir, kHostKeyName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            if (fd >= 0) {
                ok = read_key(fd, error);
                host_calls.close(fd);
                break;
            }
            if (errno != ENOENT) {
                *error = errno == ELOOP ? std::string(kHostKeyName) + " is a link, not a key" : failed("cannot be read");
                break;
            }
            int made = make_key(dir, error);
            if (made < 0) break;
            ok = made == 0;  // else another run's key, read on the next try
        }
        host_calls.close(dir);
        if (!ok) return false;
        have_key = true;
    }
    std::memcpy(out, key, host_key_size);
    return true;
}

bool host_id(std::string* id, std::string* error) {
    unsigned char k[host_key_size], mac[sha256_size];
    static const char kWhat[] = "ZELVO-HOST-ID";
    bool ok = host_key(k, error);
    if (ok && !hmac_sha256(k, sizeof k, kWhat, sizeof kWhat - 1, mac)) {
        *error = "no id can be made for this host";
        ok = false;
    }
    std::memset(k, 0, sizeof k);
    if (!ok) return false;
    static const char digits[] = "0123456789abcdef";
    id->clear();
    for (std::size_t i = 0; i < host_id_size / 2; ++i) {
        *id += digits[mac[i] >> 4];
        *id += digits[mac[i] & 15];
    }
    return true;
}

void host_key_forget() {
    have_key = false;
    std::memset(key, 0, sizeof key);
}
