// The temporary tree and the fault injection of tests/support/dos_fixture.h.
#include "tests/support/dos_fixture.h"

#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "host/run_folder.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

void DosTree::SetUp() {
    std::string dir = make_temp_dir("dostree");
    ASSERT_FALSE(dir.empty());
    // Symbolic links in the temporary path are resolved here, so the paths built by host() have
    // none above the tree.
    root_ = fs::canonical(dir).string();
}

void DosTree::TearDown() {
    // Files and drives go before the tree; the rest waits for the next
    // test's reset.
    dos_close_all_files();
    dos_reset_stdout();
    // The faults live in counters of this file and in host_calls, both of which outlast the
    // fixture and would otherwise reach the next test.
    faults_clear();
    dos_reset_drives();
    remove_tree_host(root_);
}

std::vector<std::string> scratch_folders_left(int pid) {
    std::vector<std::string> left;
    // The closing dot keeps process 12 from matching the folders of process 123.
    std::string mine = "zelvo-run." + std::to_string(pid) + ".";
    std::error_code ec;
    // With the error code given, a folder that cannot be opened counts as empty instead of
    // throwing.
    for (const fs::directory_entry& run : fs::directory_iterator(run_folder_parent(), ec)) {
        if (run.path().filename().string().rfind(mine, 0) != 0) continue;
        for (const fs::directory_entry& e : fs::directory_iterator(run.path(), ec))
            if (e.path().filename().string().rfind("unpack.", 0) == 0) left.push_back(e.path().string());
    }
    return left;
}

void LoggedDosTree::SetUp() {
    DosTree::SetUp();
    // Creates "c" and makes the drive current; the log can only be opened once C: is mapped.
    map('C', "c");
    ASSERT_EQ(dos_reopen_stdout("C:\\INS_INFO.$$$", "wt"), 0);
}

void LoggedDosTree::TearDown() {
    dos_reset_stdout();
    // The log must be read before the base TearDown, which removes the tree it lies in. Standard
    // output is given back first, and the base class resetting it again is expected.
    if (HasFailure()) std::fprintf(stderr, "%s\n", log().c_str());
    DosTree::TearDown();
}

std::string DosTree::host(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

void DosTree::make_dir(const std::string& rel) const { fs::create_directories(host(rel)); }

void DosTree::make_file(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary) << content;
}

// A missing file reads as an empty string, so a test that must tell the two apart needs
// host_exists.
std::string DosTree::read_host(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks at the name itself without following links, so a dangling symbolic link counts as
// existing.
bool DosTree::host_exists(const std::string& rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(host(rel), ec));
}

std::vector<std::string> DosTree::host_names(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host(rel))) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void DosTree::map(char letter, const std::vector<std::string>& rels) {
    std::vector<std::string> dirs;
    for (const std::string& r : rels) {
        make_dir(r);
        dirs.push_back(host(r));
    }
    // Drives are numbered from 0 for A, so the letter must be upper case: 'C' gives 2. The folders
    // keep the order given.
    ASSERT_EQ(dos_map_drive(letter - 'A', dirs), 0);
    ASSERT_EQ(dos_set_drive(letter - 'A'), 0);
}

// Found out by setting an attribute on a probe file, which is removed again so that it does not
// show up in host_names.
bool DosTree::has_xattrs() const {
    std::string probe = host(".xattr-probe");
    std::ofstream(probe) << "";
    bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok;
}

namespace {

// Budgets are totals over all descriptors, not per file. The two flags tell an armed fault with
// nothing left from one that was never set, which a budget of 0 alone cannot.
std::size_t write_budget = 0;
std::size_t read_budget = 0;
int read_error = 0;
bool write_fault = false, read_fault = false;
int rename_countdown = 0;
int rename_error = 0;

ssize_t budget_write(int fd, const void* buf, size_t count) {
    if (write_budget == 0) {
        errno = ENOSPC;
        return -1;
    }
    // A write that crosses the limit is cut short rather than refused, as on a disk filling up.
    // With a budget of 10, two writes of 8 return 8 and 2, and the third fails with ENOSPC.
    size_t n = std::min(count, write_budget);
    ssize_t done = ::write(fd, buf, n);
    if (done > 0) write_budget -= static_cast<size_t>(done);
    return done;
}

ssize_t budget_read(int fd, void* buf, size_t count) {
    if (read_budget == 0) {
        // An error of 0 means the file seems to end here, which read() reports by returning 0.
        if (read_error == 0) return 0;
        errno = read_error;
        return -1;
    }
    ssize_t done = ::read(fd, buf, std::min(count, read_budget));
    if (done > 0) read_budget -= static_cast<size_t>(done);
    return done;
}

// The kernel's copy under both budgets: it is a read and a write at once.
ssize_t budget_copy(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length, unsigned flags) {
    // The read side is checked first, so when both budgets are spent the caller sees the read's
    // outcome.
    if (read_fault && read_budget == 0) {
        if (read_error == 0) return 0;
        errno = read_error;
        return -1;
    }
    if (write_fault && write_budget == 0) {
        errno = ENOSPC;
        return -1;
    }
    // Only an armed fault may limit the length: the budget of the other is 0 or left over from an
    // earlier test.
    if (read_fault) length = std::min(length, read_budget);
    if (write_fault) length = std::min(length, write_budget);
    ssize_t done = ::copy_file_range(in, in_offset, out, out_offset, length, flags);
    // Charged by what was really copied, so a short copy uses up only its own bytes and a failed
    // one nothing.
    if (done > 0 && read_fault) read_budget -= static_cast<size_t>(done);
    if (done > 0 && write_fault) write_budget -= static_cast<size_t>(done);
    return done;
}

// A read of the kernel's that meets the same budget as read().
ssize_t budget_sendfile(int out, int in, off_t* offset, size_t count) {
    if (read_fault && read_budget == 0) {
        if (read_error == 0) return 0;
        errno = read_error;
        return -1;
    }
    if (read_fault) count = std::min(count, read_budget);
    ssize_t done = ::sendfile(out, in, offset, count);
    if (done > 0 && read_fault) read_budget -= static_cast<size_t>(done);
    return done;
}

int counted_rename(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    // Fails once: with 3, two renames pass, the third brings the count to 0 and fails, and later
    // ones pass again because the count is no longer above 0.
    if (rename_countdown > 0 && --rename_countdown == 0) {
        errno = rename_error;
        return -1;
    }
    return ::renameat2(from_dir, from, to_dir, to, flags);
}

int no_openat2(int, const char*, int, mode_t, uint64_t) {
    // ENOSYS is how a kernel reports a system call it does not have.
    errno = ENOSYS;
    return -1;
}

}  // namespace

// May be combined with fault_read_stops_after in either order: both install the same budget_copy,
// which consults the two flags. A second call starts a new budget.
void fault_disk_full_after(std::size_t bytes) {
    write_budget = bytes;
    write_fault = true;
    host_calls.write = budget_write;
    host_calls.copy_file_range = budget_copy;
}

void fault_read_stops_after(std::size_t bytes, int error) {
    read_budget = bytes;
    read_error = error;
    read_fault = true;
    host_calls.read = budget_read;
    host_calls.copy_file_range = budget_copy;
    host_calls.sendfile = budget_sendfile;
}

void fault_rename_fails(int nth, int error) {
    rename_countdown = nth;
    rename_error = error;
    host_calls.renameat2 = counted_rename;
}

void fault_no_openat2() { host_calls.openat2 = no_openat2; }

void faults_clear() {
    // The flags must be cleared along with the calls, or a later fault of one kind would bring
    // budget_copy back with the other still armed. The counters may stay, since arming a fault
    // sets its own anew.
    write_fault = read_fault = false;
    host_calls_restore();
}
