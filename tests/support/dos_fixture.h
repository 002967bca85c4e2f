// The one fixture of tests with DOS drives: a temporary host tree to map
// drives onto, and faults injected into the DOS layer through the
// host-call seam (host/host_calls.h).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/sandbox.h"

// Each test gets a fresh directory; the layer is as at start (no drives,
// the starting environment, the host clock, standard output on the
// console, the real host calls), as reset_process_state left it.
class DosTree : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a name relative to the tree ("" for the tree itself).
    std::string host(const std::string& rel) const;
    void make_dir(const std::string& rel) const;
    void make_file(const std::string& rel, const std::string& content = "") const;
    std::string read_host(const std::string& rel) const;
    bool host_exists(const std::string& rel) const;
    // The names in a host directory, sorted.
    std::vector<std::string> host_names(const std::string& rel) const;
    // Maps a drive onto directories of the tree (made when missing; "" is
    // the tree itself) and makes it current at its root.
    void map(char letter, const std::vector<std::string>& rels);
    void map(char letter, const std::string& rel) { map(letter, std::vector<std::string>{rel}); }
    // True when the tree's file system keeps user extended attributes.
    bool has_xattrs() const;

    std::string root_;
};

// A DosTree as during a run: drive C: mapped onto "c" (and current), the
// log C:\INS_INFO.$$$ open as standard output. Failure messages written
// during a test land in the log too; TearDown gives standard output back
// and then prints the log of a failed test. log() is the file with what
// standard output holds back written into it.
class LoggedDosTree : public DosTree {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string log() const {
        dos_stdout_flush();
        return read_host("c/INS_INFO.$$$");
    }
};

// The scratch folders of started programs that the process `pid` (this
// one by default) made and left behind in the system's temporary folders
// (none, once a program is done).
std::vector<std::string> scratch_folders_left(int pid = getpid());

// Skips a test of started programs where no sandbox can be made for them
// (no bubblewrap, no user namespaces), with the reason.
#define SKIP_WITHOUT_SANDBOX()                                                          \
    do {                                                                                \
        std::string sandbox_why;                                                        \
        if (sandbox_check(&sandbox_why) != 0) GTEST_SKIP() << "no sandbox here: " << sandbox_why; \
    } while (0)

// Faults. Each replaces entries of host_calls until faults_clear (which
// DosTree::TearDown calls too).
// Writes (the kernel's copies among them) succeed for `bytes` bytes in
// all, then fail with ENOSPC.
void fault_disk_full_after(std::size_t bytes);
// Reads (the kernel's copies among them) deliver `bytes` bytes in all,
// then fail with `error` (0: report the end of the file instead).
void fault_read_stops_after(std::size_t bytes, int error);
// The n-th rename from now (1 = the next one) fails with `error`.
void fault_rename_fails(int nth, int error);
// The kernel offers no openat2: the layer walks with O_NOFOLLOW instead.
void fault_no_openat2();
void faults_clear();
