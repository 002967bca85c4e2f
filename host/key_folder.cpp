// host_read_key_folder: each file opened once, beneath the folder's own
// handle and without following a link, and judged by what that open got.
#include "host/key_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/host_calls.h"

namespace {

// Root's alone: nobody else can replace what it holds.
bool roots_alone(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Gives the -1 that its callers pass on, so the reason and the result are set in one expression.
int refuse(std::string* why, const std::string& text) {
    *why = text;
    return -1;
}

int read_key(int dir_fd, const std::string& folder, const std::string& name, std::size_t limit, HostKeyFile* out,
             std::string* why) {
    std::string path = folder + "/" + name;
    // O_NONBLOCK keeps a FIFO under such a name from holding up the open until a writer comes; the
    // S_ISREG test below then refuses it. O_NOFOLLOW turns a link into ELOOP.
    int fd = host_calls.openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return refuse(why, path + ": " + (errno == ELOOP ? "is a link: a trusted key must be a file of its own"
                                                          : std::string("cannot be read: ") + std::strerror(errno)));
    struct stat st {};
    std::string text;
    int result = 0;
    // Type, owner, mode and size come from the open handle, so they belong to the very file that
    // is read, even if the name is given to another meanwhile.
    if (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = refuse(why, path + ": is no regular file");
    } else if (!roots_alone(st)) {
        result = refuse(why, path + ": anyone but root can write it, so it is not trusted");
    } else if (static_cast<std::size_t>(st.st_size) > limit) {
        result = refuse(why, path + ": is larger than any key file");
    } else {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // A read may return less than asked, so it goes on to the size found by fstat. A file that
        // shrank ends the loop early and is refused; bytes added since are not read, so `limit`
        // holds.
        while (got < text.size()) {
            ssize_t n = host_calls.read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != text.size()) result = refuse(why, path + ": cannot be read whole");
    }
    host_calls.close(fd);
    if (result == 0) *out = HostKeyFile{path, text};
    return result;
}

}  // namespace

int host_read_key_folder(const std::string& folder, std::size_t limit, std::vector<HostKeyFile>* out,
                         std::string* why) {
    out->clear();
    int dir_fd = host_calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir_fd < 0) {
        if (errno == ENOENT) return 0;
        return refuse(why, folder + ": cannot be read: " + std::strerror(errno));
    }
    struct stat st {};
    std::vector<std::string> names;
    int result = 0;
    if (host_calls.fstat(dir_fd, &st) != 0 || !roots_alone(st))
        result = refuse(why, folder + ": anyone but root can write it, so no key in it is trusted");
    else if (host_calls.list_dir_at(dir_fd, &names, nullptr) != 0)
        result = refuse(why, folder + ": cannot be read: " + std::strerror(errno));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (result != 0) break;
        // The length test comes before the subtraction, which would wrap for shorter names:
        // "a.pub" (5) passes, "pub" (3) is skipped. A skipped file is never opened, so it cannot
        // cause a refusal.
        if (name[0] == '.' || name.size() <= 4 || name.compare(name.size() - 4, 4, ".pub") != 0) continue;
        HostKeyFile f;
        result = read_key(dir_fd, folder, name, limit, &f, why);
        if (result == 0) out->push_back(f);
    }
    host_calls.close(dir_fd);
    // All or nothing: if the third file is refused, the two already read are dropped too.
    if (result != 0) out->clear();
    return result;
}
