// Diskette images read through mtools. The image is checked here first (its
// size one of the diskette formats, its boot sector a FAT layout, its FAT's
// chains by diskette_fat.cpp), then
// mdir lists it, which refuses a damaged one, and mcopy copies its whole
// tree into a private folder. mtools runs without a shell, with the image
// as its standard input (so that no name in the path can mean anything to
// it, and the file checked is the file read), its writes confined to the
// image's folder where the kernel offers Landlock, and with a settings
// file of the installer's own: the user's ~/.mtoolsrc is never read. The
// folders lie in the run's own folder (host/run_folder.h), are made
// read-only, as a write-protected diskette is, and go at every end; a run
// killed while it read one leaves them to the next run's sweep.
#include "host/diskette_images.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "host/diskette_fat.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/host_tree.h"
#include "host/run_folder.h"

namespace {

// The diskette formats, by the size of their image.
struct Format {
    long bytes;
    const char* name;
};
constexpr Format kFormats[] = {
    {368640, "360 KB"},   {737280, "720 KB"},   {1228800, "1.2 MB"}, {1474560, "1.44 MB"},
    {1720320, "1.68 MB"}, {1763328, "1.72 MB"}, {2949120, "2.88 MB"},
};

// mtools has the whole image in a moment; a image that keeps it longer (a
// directory that holds itself) is no diskette.
constexpr int kMtoolsSeconds = 60;

// The installer's own mtools settings: checks on, short names as DOS
// shows them, names in code page 866 turned into the locale's UTF-8.
constexpr const char* kMtoolsSettings =
    "# The diskette images of one run of the installer.\n"
    "MTOOLS_SKIP_CHECK=0\n"
    "MTOOLS_LOWER_CASE=0\n"
    "MTOOLS_NO_VFAT=1\n"
    "DEFAULT_CODEPAGE=866\n";

struct Images {
    pid_t owner = 0;    // the process that made `base`
    std::string base;   // the private folder: settings, output, one folder per image
    int made = 0;       // image folders made so far
};
Images images;

unsigned le16(const unsigned char* p) { return p[0] | p[1] << 8; }
unsigned long le32(const unsigned char* p) { return le16(p) | static_cast<unsigned long>(le16(p + 2)) << 16; }

std::string formats_list() {
    std::string s;
    for (const Format& f : kFormats) s += std::string(s.empty() ? "" : ", ") + f.name;
    return s;
}

// The boot sector's layout as a FAT diskette of `size` bytes has it.
bool fat_layout(const unsigned char* boot, long size) {
    unsigned per_cluster = boot[13];
    unsigned long sectors = le16(boot + 19) != 0 ? le16(boot + 19) : le32(boot + 32);
    return le16(boot + 11) == 512 && per_cluster != 0 && (per_cluster & (per_cluster - 1)) == 0 &&
           le16(boot + 14) >= 1 && (boot[16] == 1 || boot[16] == 2) && le16(boot + 17) != 0 &&
           le16(boot + 17) % 16 == 0 && boot[21] >= 0xF0 && le16(boot + 22) != 0 &&
           sectors * 512 == static_cast<unsigned long>(size);
}

// An mtools program: the first in the host's PATH, else Debian's place.
std::string mtools_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (host_calls.stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string("/usr/bin/") + name;
}

bool write_all(int fd, const char* text) {
    std::size_t n = std::strlen(text), done = 0;
    while (done < n) {
        ssize_t w = host_calls.write(fd, text + done, n - done);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// The run's private folder for its images, with their mtools settings,
// made once in the run's folder.
bool make_base(std::string* why) {
    if (!images.base.empty() && images.owner == getpid()) return true;
    std::string run;
    if (run_folder_path(&run, why) != 0) return false;
    std::string base = run + "/diskettes";
    if (host_calls.mkdirat(AT_FDCWD, base.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make a folder for it in " + run + ": " + std::strerror(errno);
        return false;
    }
    images = Images{getpid(), base, 0};
    int fd = host_calls.open((images.base + "/mtoolsrc").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write_all(fd, kMtoolsSettings);
    if (fd >= 0) host_calls.close(fd);
    if (!ok) *why = std::string("cannot write mtools' settings: ") + std::strerror(errno);
    return ok;
}

// mtools' complaint: its first line that says something.
std::string first_line(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
        start = end + 1;
    }
    return "no reason given";
}

// Runs one mtools program with `args` on the image (its standard input),
// its writes confined to `write_root`. 0 with its output in *output, or -1
// with *why.
int run_mtools(const char* name, const std::vector<std::string>& args, int image_fd, const std::string& write_root,
               std::string* output, std::string* why) {
    std::string program = mtools_program(name);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text{"HOME=" + images.base, "MTOOLSRC=" + images.base + "/mtoolsrc",
                                      "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (const char* tz = std::getenv("TZ")) env_text.push_back(std::string("TZ=") + tz);
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int program_fd = host_calls.open(program.c_str(), O_RDONLY | O_CLOEXEC, 0);
    int dir_fd = host_calls.open(images.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    int root_fd = host_calls.open(write_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    std::string out_path = images.base + "/output";
    int out_fd = host_calls.open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto close_all = [&] {
        for (int fd : {program_fd, dir_fd, root_fd, out_fd})
            if (fd >= 0) host_calls.close(fd);
    };
    if (program_fd < 0) {
        close_all();
        *why = program + " cannot be started (is mtools installed?): " + std::strerror(errno);
        return -1;
    }
    if (dir_fd < 0 || root_fd < 0 || out_fd < 0 || host_calls.lseek(image_fd, 0, SEEK_SET) != 0) {
        *why = std::string("cannot prepare mtools: ") + std::strerror(errno);
        close_all();
        return -1;
    }
    HostSpawn request{program_fd, argv.data(), envp.data(), dir_fd, image_fd, out_fd, root_fd};
    pid_t pid = host_calls.spawn(&request);
    if (pid < 0) {
        *why = program + " cannot be started: " + std::strerror(errno);
        close_all();
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMtoolsSeconds);
    int status = 0;
    bool stopped = false;
    for (;;) {
        pid_t r = host_calls.wait_pid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (host_pending_signal() != 0 || std::chrono::steady_clock::now() > deadline) {
            host_calls.kill(pid, SIGKILL);
            while (host_calls.wait_pid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    output->clear();
    char buf[4096];
    host_calls.lseek(out_fd, 0, SEEK_SET);
    for (ssize_t n; (n = host_calls.read(out_fd, buf, sizeof buf)) > 0 && output->size() < 1 << 20;)
        output->append(buf, static_cast<std::size_t>(n));
    close_all();
    host_calls.unlinkat(AT_FDCWD, out_path.c_str(), 0);
    if (stopped) {
        *why = host_pending_signal() != 0 ? "reading it was interrupted"
                                         : "mtools did not finish reading it in " + std::to_string(kMtoolsSeconds) + " s";
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "mtools cannot read it: " + first_line(*output);
        return -1;
    }
    return 0;
}

// Every file of the tree read-only, every folder too, from below.
// `mode_dir` and `mode_file` are what they get; false on a failure.
bool set_tree_modes(int dir_fd, mode_t mode_dir, mode_t mode_file) {
    std::vector<std::string> names;
    if (host_calls.fchmod(dir_fd, 0700) != 0 || host_calls.list_dir_at(dir_fd, &names, nullptr) != 0) return false;
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st;
        if (host_calls.fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            int sub = host_calls.openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            ok = sub >= 0 && set_tree_modes(sub, mode_dir, mode_file) && ok;
            if (sub >= 0) host_calls.close(sub);
        } else if (S_ISREG(st.st_mode)) {
            int fd = host_calls.openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            ok = fd >= 0 && host_calls.fchmod(fd, mode_file) == 0 && ok;
            if (fd >= 0) host_calls.close(fd);
        }
    }
    return host_calls.fchmod(dir_fd, mode_dir) == 0 && ok;
}

}  // namespace

bool diskette_image_given(const std::string& path) {
    struct stat st;
    return host_calls.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int diskette_image_check(const std::string& path, std::string* why) {
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    struct stat st;
    if (fd < 0 || host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = std::string("cannot read it: ") + std::strerror(fd < 0 ? errno : EINVAL);
        if (fd >= 0) host_calls.close(fd);
        return -1;
    }
    bool sized = false;
    for (const Format& f : kFormats) sized = sized || f.bytes == st.st_size;
    if (!sized) {
        host_calls.close(fd);
        *why = "not a diskette image: its size, " + std::to_string(st.st_size) + " bytes, is none of the formats (" +
               formats_list() + ")";
        return -1;
    }
    // A few megabytes at most: the whole image, for its FAT.
    std::string image(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < image.size()) {
        ssize_t n = host_calls.read(fd, image.data() + got, image.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    host_calls.close(fd);
    if (got < image.size() ||
        !fat_layout(reinterpret_cast<const unsigned char*>(image.data()), static_cast<long>(st.st_size))) {
        *why = "not a FAT diskette image: its boot sector does not describe a FAT diskette of its size";
        return -1;
    }
    return diskette_fat_check(image, why);
}

int diskette_image_unpack(const std::string& path, std::string* dir, std::string* why) {
    if (diskette_image_check(path, why) != 0 || !make_base(why)) return -1;
    int image_fd = host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (image_fd < 0) {
        *why = std::string("cannot read it: ") + std::strerror(errno);
        return -1;
    }
    std::string folder = images.base + "/" + std::to_string(++images.made);
    std::string listing;
    int result = -1;
    if (host_calls.mkdirat(AT_FDCWD, folder.c_str(), 0700) != 0) {
        *why = std::string("cannot make a folder for it: ") + std::strerror(errno);
    } else if (run_mtools("mdir", {"-a", "-b", "-i", "/dev/stdin", "::"}, image_fd, folder, &listing, why) == 0) {
        // An empty diskette has nothing to copy (and mcopy would call "::*" missing).
        std::string copied;
        result = listing.find_first_not_of(" \r\n") == std::string::npos
                     ? 0
                     : run_mtools("mcopy", {"-s", "-p", "-m", "-n", "-Q", "-i", "/dev/stdin", "::*", folder + "/"},
                                  image_fd, folder, &copied, why);
        int folder_fd = result == 0 ? host_calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0) : -1;
        if (result == 0 && (folder_fd < 0 || !set_tree_modes(folder_fd, 0555, 0444))) {
            *why = std::string("cannot make its copy read-only: ") + std::strerror(errno);
            result = -1;
        }
        if (folder_fd >= 0) host_calls.close(folder_fd);
    }
    host_calls.close(image_fd);
    if (result == 0) *dir = folder;
    return result;
}

bool diskette_image_folder(const std::string& dir) {
    if (images.base.empty()) return false;
    std::string real;
    std::string base = host_calls.real_path(images.base.c_str(), &real) ? real : images.base;
    return dir.compare(0, base.size() + 1, base + "/") == 0;
}

void diskette_images_remove() {
    if (images.base.empty() || images.owner != getpid()) return;
    std::size_t slash = images.base.rfind('/');
    int fd = host_calls.open(images.base.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        host_tree_remove(fd, images.base.substr(slash + 1));
        host_calls.close(fd);
    }
    images.base.clear();
    images.made = 0;
}
