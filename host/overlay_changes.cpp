// Reading a dry run's upper layer against its lower one. An upper layer
// holds whole copies of the entries the run changed (a file's data is
// copied up with it), a character device 0/0 for each name removed (a
// whiteout), and marks a directory that replaced a lower one of the same
// name as opaque; everything else is the lower layer's, unchanged. The
// layers themselves are overlay_mounts.cpp's.
#include "host/overlay_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>

#include "host/host_calls.h"

namespace {

// Files are compared this many bytes at a time, so the memory needed does not grow with their
// size.
constexpr std::size_t kCompareBlock = 65536;

// Owns one descriptor and closes it when it goes out of scope. A negative value stands for a
// failed open, so callers may wrap the result first and test it afterwards. Copying is barred
// because two owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) host_calls.close(fd);
    }
};

// An empty `dir` is the layer's root. Its children must stay relative ("A", not "/A"), since
// openat ignores the layer's handle for an absolute path.
std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }
// The *at calls refuse an empty path, so the root is asked for as ".". The pointer may belong to
// `rel` and is good only as long as that string.
const char* at(const std::string& rel) { return rel.empty() ? "." : rel.c_str(); }

bool whiteout(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(0, 0); }

// O_NOFOLLOW keeps a symbolic link from leading out of the layer through its last name, and
// O_NONBLOCK keeps the open from waiting on a FIFO.
int open_entry(int layer, const std::string& rel, bool directory) {
    return host_calls.openat(layer, at(rel),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (directory ? O_DIRECTORY : 0), 0);
}

// The raw value of user.DOSATTRIB ("" when none), as the drive keeps it.
std::string dos_attrib_value(int fd) {
    // A value longer than this makes fgetxattr fail, which then reads as no attribute.
    char value[64];
    ssize_t n = fd >= 0 ? host_calls.fgetxattr(fd, "user.DOSATTRIB", value, sizeof value) : -1;
    return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

// True when the kernel marked an upper directory as hiding the lower one
// of its name (it was removed and made again).
bool opaque(int fd) {
    char value[4];
    // Overlays mounted with "userxattr" keep their marks under user., the others under trusted.
    for (const char* name : {"trusted.overlay.opaque", "user.overlay.opaque"}) {
        ssize_t n = host_calls.fgetxattr(fd, name, value, sizeof value);
        if (n == 1 && value[0] == 'y') return true;
    }
    return false;
}

// An entry of one layer: its data and raw DOS attribute value.
struct Seen {
    bool exists = false;
    struct stat st {};
    std::string attrib;
};

// A link is looked at itself, not its target. The attribute is read only from files and
// directories, so that no device or FIFO is opened for it.
Seen look(int layer, const std::string& rel) {
    Seen s;
    if (host_calls.fstatat(layer, at(rel), &s.st, AT_SYMLINK_NOFOLLOW) != 0) return s;
    s.exists = true;
    if (S_ISREG(s.st.st_mode) || S_ISDIR(s.st.st_mode)) {
        Fd fd(open_entry(layer, rel, S_ISDIR(s.st.st_mode)));
        s.attrib = dos_attrib_value(fd.fd);
    }
    return s;
}

// True when two files hold the same bytes.
bool same_contents(int lower, int upper, const std::string& rel) {
    Fd a(open_entry(lower, rel, false)), b(open_entry(upper, rel, false));
    // What cannot be opened counts as different, so a doubtful pair is reported rather than passed
    // over.
    if (a.fd < 0 || b.fd < 0) return false;
    std::vector<char> x(kCompareBlock), y(kCompareBlock);
    for (;;) {
        ssize_t n = host_calls.read(a.fd, x.data(), x.size());
        if (n < 0) return false;
        std::size_t got = 0;
        // A read may return less than asked, so the second file is read until it matches the first
        // one's block: after 65536 bytes from one and 40000 from the other, the remaining 25536
        // are asked for. An end or error before that means the files differ.
        while (got < static_cast<std::size_t>(n)) {
            ssize_t m = host_calls.read(b.fd, y.data() + got, static_cast<std::size_t>(n) - got);
            if (m <= 0) return false;
            got += static_cast<std::size_t>(m);
        }
        // The first file has ended; they are equal only if the second has no further byte.
        if (n == 0) {
            char extra;
            return host_calls.read(b.fd, &extra, 1) == 0;
        }
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
    }
}

bool same_time(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// At least one of `before` and `after` must be given. The side left out keeps the defaults of
// OverlayChange, such as size -1, and `after` decides `directory` when both are there.
OverlayChange change(OverlayChange::Action action, const std::string& rel, const Seen* before, const Seen* after) {
    OverlayChange c;
    c.action = action;
    c.rel = rel;
    const Seen& any = after ? *after : *before;
    c.directory = S_ISDIR(any.st.st_mode);
    if (after) {
        c.size = c.directory ? -1 : static_cast<long long>(after->st.st_size);
        c.attrib = after->attrib;
        c.mode = after->st.st_mode & 07777;
    }
    if (before) {
        c.old_size = S_ISDIR(before->st.st_mode) ? -1 : static_cast<long long>(before->st.st_size);
        c.old_attrib = before->attrib;
        c.old_mode = before->st.st_mode & 07777;
    }
    return c;
}

// The order matters beyond the output: merged() searches the upper names by halves.
std::vector<std::string> sorted_names(int layer, const std::string& rel) {
    std::vector<std::string> names;
    Fd dir(open_entry(layer, rel, true));
    if (dir.fd < 0 || host_calls.list_dir_at(dir.fd, &names, nullptr) != 0) return {};
    std::sort(names.begin(), names.end());
    return names;
}

// Walks both layers by recursion: entry() sorts out one upper name and hands on to removed(),
// made() or, for a directory in both, merged(), which calls entry() for its names. `each` is a
// reference, so the function must outlive the Reader.
struct Reader {
    int lower;
    int upper;
    const std::function<void(const OverlayChange&)>& each;
    bool failed = false;

    // Everything in the lower layer at and below `rel` is gone.
    void removed(const std::string& rel, const Seen& before) {
        // Reported before descending, so a directory comes before its contents.
        each(change(OverlayChange::REMOVED, rel, &before, nullptr));
        if (!S_ISDIR(before.st.st_mode)) return;
        for (const std::string& name : sorted_names(lower, rel)) {
            std::string child = join(rel, name);
            removed(child, look(lower, child));
        }
    }

    // Everything in the upper layer at and below `rel` is new.
    void made(const std::string& rel, const Seen& after) {
        if (whiteout(after.st)) return;
        each(change(OverlayChange::MADE, rel, nullptr, &after));
        if (!S_ISDIR(after.st.st_mode)) return;
        for (const std::string& name : sorted_names(upper, rel)) {
            std::string child = join(rel, name);
            made(child, look(upper, child));
        }
    }

    // An upper directory over a lower one: both merged, unless opaque.
    void merged(const std::string& rel, bool hides_lower) {
        std::vector<std::string> up = sorted_names(upper, rel);
        if (hides_lower) {
            // An opaque directory needs no whiteouts, so lower names missing from the upper one
            // are found by comparing the lists.
            for (const std::string& name : sorted_names(lower, rel))
                if (!std::binary_search(up.begin(), up.end(), name)) removed(join(rel, name), look(lower, join(rel, name)));
        }
        for (const std::string& name : up) entry(join(rel, name), hides_lower);
    }

    void entry(const std::string& rel, bool lower_hidden) {
        Seen after = look(upper, rel);
        if (!after.exists) return;
        Seen before = lower_hidden ? Seen{} : look(lower, rel);
        if (whiteout(after.st)) {
            // A whiteout with nothing beneath it removed nothing the drive had before the run.
            if (before.exists) removed(rel, before);
            return;
        }
        if (!before.exists) return made(rel, after);
        bool dir_after = S_ISDIR(after.st.st_mode), dir_before = S_ISDIR(before.st.st_mode);
        // A file turned directory, or the reverse, is told as two changes. A single one would
        // carry only the new kind, and overlay_change_growth counts nothing for a directory, so
        // the old file's blocks would be lost.
        if (dir_after != dir_before) {
            removed(rel, before);
            return made(rel, after);
        }
        bool attributes = (after.st.st_mode & 07777) != (before.st.st_mode & 07777) || after.attrib != before.attrib;
        if (dir_after) {
            if (attributes) each(change(OverlayChange::ATTRIBUTES, rel, &before, &after));
            Fd fd(open_entry(upper, rel, true));
            if (fd.fd < 0) {
                // The walk goes on with the neighbours; overlay_walk_changes reports the failure
                // at the end.
                failed = true;
                return;
            }
            return merged(rel, opaque(fd.fd));
        }
        // The cheap tests come first, so contents are read only when size and time agree. That
        // still catches a rewrite whose time was set back.
        bool replaced = after.st.st_size != before.st.st_size || !same_time(after.st, before.st) ||
                        !same_contents(lower, upper, rel);
        if (replaced)
            each(change(OverlayChange::REPLACED, rel, &before, &after));
        else if (attributes)
            each(change(OverlayChange::ATTRIBUTES, rel, &before, &after));
    }
};

// Rounds up to whole blocks: with 4096, a size of 1 gives 4096 and 4097 gives 8192. Empty files
// and the -1 of an absent size give 0, and a `block` of 0 is taken as 4096.
long long blocks(long long size, unsigned long block) {
    if (size <= 0) return 0;
    long long b = static_cast<long long>(block ? block : 4096);
    return (size + b - 1) / b * b;
}

}  // namespace

int overlay_walk_changes(const OverlayLayer& layer, const std::function<void(const OverlayChange&)>& each) {
    Reader reader{layer.lower, layer.upper, each};
    Seen root_after = look(layer.upper, ""), root_before = look(layer.lower, "");
    if (!root_after.exists || !root_before.exists) {
        errno = ENOENT;
        return -1;
    }
    // The root is no name in any directory, so entry() never sees it and its attributes are
    // compared here, under the empty path.
    if ((root_after.st.st_mode & 07777) != (root_before.st.st_mode & 07777) || root_after.attrib != root_before.attrib)
        each(change(OverlayChange::ATTRIBUTES, "", &root_before, &root_after));
    reader.merged("", false);
    if (reader.failed) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int overlay_changes(const OverlayLayer& layer, std::vector<OverlayChange>* out) {
    out->clear();
    return overlay_walk_changes(layer, [out](const OverlayChange& c) { out->push_back(c); });
}

// A file replaced from 5000 to 100 bytes with blocks of 4096 gives 4096 - 8192 = -4096. For a
// change of attributes both sizes are equal and cancel out.
long long overlay_change_growth(const OverlayChange& c, unsigned long block) {
    if (c.directory) return 0;
    long long bytes = 0;
    if (c.action != OverlayChange::REMOVED) bytes += blocks(c.size, block);
    if (c.action != OverlayChange::MADE) bytes -= blocks(c.old_size, block);
    return bytes;
}

long long overlay_growth(const std::vector<OverlayChange>& changes, unsigned long block) {
    long long bytes = 0;
    for (const OverlayChange& c : changes) bytes += overlay_change_growth(c, block);
    return bytes;
}

int overlay_read_file(const OverlayLayer& layer, const std::string& rel, bool before, std::size_t limit,
                      std::string* data) {
    data->clear();
    // Now: the overlay itself, which shows the upper layer over the lower.
    Fd now(before ? -1 : host_calls.open(layer.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!before && now.fd < 0) return -1;
    // A file the run left alone is not in the upper layer, so the present state is read through
    // the overlay's path, the earlier one from the lower handle.
    Fd fd(open_entry(before ? layer.lower : now.fd, rel, false));
    struct stat st;
    if (fd.fd < 0 || host_calls.fstat(fd.fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOENT;
        return -1;
    }
    char block[8192];
    while (data->size() < limit) {
        // The last read is cut to what `limit` leaves: for 10000, 8192 bytes and then 1808.
        ssize_t n = host_calls.read(fd.fd, block, std::min(sizeof block, limit - data->size()));
        if (n < 0) return -1;
        if (n == 0) break;
        data->append(block, static_cast<std::size_t>(n));
    }
    return 0;
}
