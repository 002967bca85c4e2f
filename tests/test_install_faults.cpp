// Whole installations with one host call made to fail, in the manner of
// SQLite's fault sweeps: for N = 1, 2, ... the N-th host call of the run
// fails (a full disk, then an I/O error) until a run no longer reaches N.
// Every run must end in order, write nothing outside its drives and leave
// a target that a run without faults completes to the same tree as an
// undisturbed installation. The same with the run killed outright at
// several points of the install loop. Each run is a child process of the
// test running the installer's own main routine, so the host-call seam can
// be reached; the reruns are the real program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/host_main.h"
#include "platform/host_calls.h"
#include "tests/support/install_scenario.h"

namespace {

// ---- The fault, inside the child ----------------------------------------------------

HostCalls real_calls;
long calls_made = 0;
long fault_at = 0;   // 0: no fault
int fault_errno = 0; // 0: SIGKILL instead of an error
int report_fd = -1;  // the child tells the parent how many calls it made

bool fault_now() {
    if (++calls_made != fault_at) return false;
    if (fault_errno == 0) raise(SIGKILL);
    errno = fault_errno;
    return true;
}

template <typename T>
struct Wrap;
template <typename R, typename... A>
struct Wrap<R (*)(A...)> {
    template <R (*HostCalls::*member)(A...)>
    static R call(A... args) {
        if (fault_now()) {
            if constexpr (std::is_same_v<R, bool>)
                return false;
            else
                return static_cast<R>(-1);
        }
        return (real_calls.*member)(args...);
    }
};
// Every entry the seam has, whichever of these names it has: the seam
// grows and changes, and an entry this list does not know is simply not
// counted.
#define COUNTED(name)                                                                                    \
    [](auto& calls) {                                                                                    \
        using T = std::remove_reference_t<decltype(calls)>;                                              \
        if constexpr (requires { &T::name; }) calls.name = &Wrap<decltype(T::name)>::template call<&T::name>; \
    }(host_calls)

void count_every_host_call() {
    real_calls = host_calls;
    COUNTED(open); COUNTED(close); COUNTED(read); COUNTED(write); COUNTED(lseek); COUNTED(fstat);
    COUNTED(stat); COUNTED(lstat); COUNTED(mkdir); COUNTED(rmdir); COUNTED(unlink); COUNTED(rename);
    COUNTED(chmod); COUNTED(futimens); COUNTED(getxattr); COUNTED(setxattr); COUNTED(removexattr);
    COUNTED(statvfs); COUNTED(dup); COUNTED(dup2); COUNTED(list_dir); COUNTED(real_path);
    COUNTED(current_dir); COUNTED(fchmod); COUNTED(spawn); COUNTED(wait_pid); COUNTED(kill);
    COUNTED(ftruncate); COUNTED(openat); COUNTED(openat2); COUNTED(fstatat); COUNTED(readlinkat);
    COUNTED(mkdirat); COUNTED(unlinkat); COUNTED(renameat2); COUNTED(fgetxattr); COUNTED(fsetxattr);
    COUNTED(fremovexattr); COUNTED(fstatvfs); COUNTED(list_dir_at); COUNTED(handle_path);
}

// The call at which the install loop first wrote its mark: from there on
// the kind of installation is decided. 0 while none has been written.
long first_mark_call = 0;

// Notes the first open of the mark, then counts the call as the others.
template <typename Open>
struct MarkWatch;
template <typename... A>
struct MarkWatch<int (*)(int, const char*, A...)> {
    static inline int (*counted)(int, const char*, A...) = nullptr;
    static int call(int dir_fd, const char* name, A... rest) {
        if (first_mark_call == 0 && name != nullptr && std::strstr(name, "INS_RUN") != nullptr)
            first_mark_call = calls_made + 1;
        return counted(dir_fd, name, rest...);
    }
};

void watch_for_the_mark() {
    [](auto& calls) {
        using T = std::remove_reference_t<decltype(calls)>;
        if constexpr (requires { &T::openat; }) {
            using Watch = MarkWatch<decltype(T::openat)>;
            Watch::counted = calls.openat;
            calls.openat = &Watch::call;
        }
    }(host_calls);
}

void report_calls() {
    if (report_fd >= 0) {
        long n[2] = {calls_made, first_mark_call};
        [[maybe_unused]] ssize_t w = ::write(report_fd, n, sizeof n);
    }
}

// ---- The parent -----------------------------------------------------------------------

// A tree as names, sizes and a hash of each file, short enough to print.
std::map<std::string, std::string> tree_digest(const HostTree& tree) {
    std::map<std::string, std::string> digest;
    for (const auto& [name, bytes] : tree)
        digest[name] = bytes == "<dir>" ? bytes : std::to_string(bytes.size()) + " bytes, hash " +
                                                      std::to_string(std::hash<std::string>{}(bytes) % 1000000);
    return digest;
}

struct ChildRun {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // exit status, or the signal
    long calls = -1;      // host calls made; -1 when it could not say (killed)
    long first_mark = 0;  // the call that first opened the install loop's mark, 0 none
    std::string err;
};

// A small kit: the product table and a year directory in an archive, a
// plain file, a subdirectory with an archive of its own, a plain file that
// is installed as .r00.
const char* kManifest = R"(distribution \
payload BASE.DAT folder payload/base
payload ZELVO.EXE file payload/ZELVO.EXE
payload DATA.LET folder payload/data
payload README.L00 file payload/README.L00
control K.###
    title    Сбой
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     base.dat replace
    file     zelvo.exe keep
    year     G1999 id 2 parent 1
    dir      DATA\ id 3 parent 1
    file     data.let keep
    file     readme.l00 keep
    version  1
)";

// The target dialog's answers, then a key for every report and window.
std::string fault_keys() {
    std::string keys = "Enter Enter";
    for (int i = 0; i < 40; ++i) keys += " Enter";
    return keys;
}

class InstallFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("faults"));
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "12"));
        s.payload("base/NOTE.TXT", std::string(3000, 'n'));
        s.payload("ZELVO.EXE", std::string(70000, 'z'));  // more than one copy chunk
        s.payload("data/A.TXT", "a");
        s.payload("data/B.TXT", std::string(5000, 'b'));
        s.payload("README.L00", "readme");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        write_host_file(s.kit.dir + "/keys", fault_keys());
        kit_before = kit_listing();
    }
    void TearDown() override { s.remove(); }

    // The installer in a child of this process, with the N-th host call
    // failing (or killing it), from diskette 1 as its batch file would.
    ChildRun run_child(long nth, int error) {
        int pipe_fds[2];
        EXPECT_EQ(pipe(pipe_fds), 0);
        std::string err_path = s.kit.dir + "/child.err";
        pid_t pid = fork();
        if (pid == 0) {
            close(pipe_fds[0]);
            int out = open((s.kit.dir + "/child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            close(out);
            close(err);
            if (chdir(s.kit.disk(1).c_str()) != 0) _exit(99);
            report_fd = pipe_fds[1];
            std::atexit(report_calls);
            fault_at = nth;
            fault_errno = error;
            count_every_host_call();
            watch_for_the_mark();
            std::vector<std::string> args = {"start"};
            for (const std::string& a : s.kit.drive_options()) args.push_back(a);
            for (const std::string& a : {std::string("--keys"), s.kit.dir + "/keys", std::string("--clock"),
                                         std::string(kScenarioClock), std::string("--quiet")})
                args.push_back(a);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::exit(host_main(static_cast<int>(args.size()), argv.data()));
        }
        close(pipe_fds[1]);
        ChildRun run;
        long n[2] = {-1, 0};
        if (read(pipe_fds[0], n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
            run.calls = n[0];
            run.first_mark = n[1];
        }
        close(pipe_fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        run.exited = WIFEXITED(status);
        run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        run.err = host_file_exists(err_path) ? read_host_file(err_path) : "";
        return run;
    }

    // The undisturbed installation: its tree, and how many host calls it made.
    long reference_run() {
        ChildRun clean = run_child(0, 0);
        EXPECT_TRUE(clean.exited && clean.status == 0) << clean.err;
        reference = host_tree(s.kit.drive_c());
        EXPECT_EQ(reference.count("ZELVO/FIRST.INS"), 1u);
        empty_c();
        return clean.calls;
    }

    // What lies beside the drives in the test's folder: the run writes
    // nothing there but its own output files.
    std::vector<std::string> top_level_names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(s.kit.dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The diskettes as names, sizes and modification times: cheap enough to
    // look at after every run (START.EXE is the whole installer).
    std::vector<std::string> kit_listing() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(s.kit.dir + "/kit")) {
            std::string line = e.path().string();
            if (e.is_regular_file())
                line += " " + std::to_string(e.file_size()) + " " +
                        std::to_string(e.last_write_time().time_since_epoch().count());
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void empty_c() {
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
    }

    // A run that did not finish is completed by the real program.
    void expect_rerun_completes(const std::string& what) {
        // A run that reached its normal end has nothing to complete, even
        // when a step the fault hit was left out in silence; one that
        // ended with its installation done but its log not deleted neither.
        bool log_left = host_file_exists(s.c("INS_INFO.$$$"));
        bool installed = !host_file_exists(s.c("ZELVO/INS_RUN.$$$")) && host_file_exists(s.c("ZELVO/FIRST.INS"));
        if (!log_left || installed) return;
        ProgramResult r = run_program(s.kit.disk(1) + "/START.EXE",
                                      [&] {
                                          std::vector<std::string> a = s.kit.drive_options();
                                          a.insert(a.end(), {"--keys", s.kit.dir + "/keys", "--clock",
                                                             kScenarioClock, "--quiet"});
                                          return a;
                                      }(),
                                      s.kit.disk(1));
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(tree_digest(host_tree(s.kit.drive_c())), tree_digest(reference)) << what;
    }

    InstallScenario s;
    std::vector<std::string> kit_before;
    HostTree reference;
};

// The sanitizer build runs several times slower: there the sweep takes
// every seventh call, which still meets every step of the run.
#ifdef SANITIZED_BUILD
constexpr long kSweepStride = 7;
#else
constexpr long kSweepStride = 1;
#endif

TEST_F(InstallFaults, EveryFailingHostCallEndsTheRunInOrderAndARerunCompletes) {
    long total = reference_run();
    ASSERT_GT(total, 100);
    const std::vector<std::string> beside = top_level_names();
    for (int error : {ENOSPC, EIO}) {
        long nth = 1;
        for (;; nth += kSweepStride) {
            std::string what = "call " + std::to_string(nth) + " failing with " + std::to_string(error);
            ChildRun run = run_child(nth, error);
            ASSERT_TRUE(run.exited) << what << ": signal " << run.status << "\n" << run.err;
            // 0: a report or a normal end; 1 and 2: the wrong-call message and
            // a host set-up that failed, before anything was drawn.
            EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2) << what << ": " << run.status << run.err;
            EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << what << run.err;
            EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << what << run.err;
            EXPECT_TRUE(kit_listing() == kit_before) << what << ": the diskettes changed";
            EXPECT_EQ(top_level_names(), beside) << what;
            expect_rerun_completes(what);
            empty_c();
            if (HasFatalFailure()) return;
            if (run.calls < nth) break;  // the run no longer reaches N
        }
        EXPECT_GT(nth, total / 2);
    }
}

TEST_F(InstallFaults, AKilledRunIsCompletedByTheNextOne) {
    long total = reference_run();
    ASSERT_GT(total, 100);
    const std::vector<std::string> beside = top_level_names();
    for (int k = 1; k <= 30; ++k) {
        long nth = total * k / 31;
        std::string what = "killed at call " + std::to_string(nth) + " of " + std::to_string(total);
        ChildRun run = run_child(nth, 0);
        ASSERT_FALSE(run.exited) << what;
        EXPECT_EQ(run.status, SIGKILL) << what;
        EXPECT_EQ(top_level_names(), beside) << what;
        expect_rerun_completes(what);
        empty_c();
        if (HasFatalFailure()) return;
    }
}

// An update over an installation in use: whatever host call fails, the
// run never takes the installation for an empty directory, so the archive
// that only a fresh installation unpacks never replaces the user's data.
TEST_F(InstallFaults, AFailingHostCallNeverTurnsAnUpdateIntoAFreshInstallation) {
    s.payload("fresh/USER.DAT", "blank");
    std::string why;
    ASSERT_TRUE(s.kit.build(std::string(kManifest) + "    file     fresh.dat fresh-only\n" +
                                "payload FRESH.DAT folder payload/fresh\n",
                            &why, {"--force"}))
        << why;
    auto installation = [&] {
        empty_c();
        s.put_c("ZELVO/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "12"));
        s.put_c("ZELVO/ZELVO.NTX", "index");
        s.put_c("ZELVO/DATA/USER.DAT", "precious");
    };
    kit_before = kit_listing();
    // The kind is decided before the install loop writes its first mark;
    // faults after that cannot change it.
    installation();
    ChildRun clean = run_child(0, 0);
    ASSERT_TRUE(clean.exited && clean.status == 0) << clean.err;
    ASSERT_GT(clean.first_mark, 100);
    const std::vector<std::string> beside = top_level_names();
    for (long nth = 1; nth <= clean.first_mark; ++nth) {
        installation();
        ChildRun run = run_child(nth, EIO);
        std::string what = "call " + std::to_string(nth) + " failing";
        ASSERT_TRUE(run.exited) << what << run.err;
        EXPECT_EQ(read_host_file(s.c("ZELVO/DATA/USER.DAT")), "precious") << what;
        EXPECT_FALSE(host_file_exists(s.c("ZELVO/FIRST.INS"))) << what;
        EXPECT_TRUE(kit_listing() == kit_before) << what << ": the diskettes changed";
        EXPECT_EQ(top_level_names(), beside) << what;
        if (HasFailure() || run.calls < nth) break;
    }
}

}  // namespace
