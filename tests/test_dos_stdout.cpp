// Standard output: the console before the log (CP866 shown as UTF-8, held
// while the screen owns the terminal), and the log itself, onto which file
// descriptor 1 really moves so that child programs write into it too.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "dos/dos.h"
#include "run/shutdown.h"
#include "tests/support/dos_fixture.h"
#include "text/cp866.h"

namespace fs = std::filesystem;

namespace {

// Puts a descriptor on fd 1 for the life of the object, and gives the
// original back (gtest's own output must not land in the files).
struct Fd1 {
    // A duplicate of the descriptor that stood at 1 before the test; the destructor puts it back
    // and then closes it. The descriptor passed in stays the caller's to close.
    int saved;
    explicit Fd1(int fd) : saved(dup(1)) {
        // Text still buffered in stdout belongs to the old descriptor; flushed after the dup2 it
        // would land in the test's file.
        fflush(stdout);
        dup2(fd, 1);
    }
    ~Fd1() {
        // The DOS layer is reset and stdio flushed while descriptor 1 is still the test's, so that
        // nothing left over reaches gtest's output after the switch back.
        dos_reset_stdout();
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

// Whatever a pseudo-terminal's master has to read within `ms`.
std::string drain(int master, int ms) {
    std::string out;
    struct pollfd p = {master, POLLIN, 0};
    // The first wait lasts up to `ms`; after each read it drops to 50 ms, so the function returns
    // soon after the output stops. An empty result means that nothing could be read in that time.
    while (poll(&p, 1, ms) > 0) {
        char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        // poll also returns a positive number for a hang-up or an error, so a read that brings
        // nothing must end the loop or it would spin.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        ms = 50;
    }
    return out;
}

// A step that fails leaves `slave` at -1, which the test has to check before using it; the
// destructor closes what was opened.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

}  // namespace

using DosStdout = DosTree;

TEST_F(DosStdout, ConsoleTextIsShownAsUtf8) {
    std::string path = host("console.out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    {
        Fd1 redirect(fd);
        dos_printf("%s", "\nУказан неправильный путь !\n"_866);
    }
    close(fd);
    EXPECT_EQ(read_host("console.out"), "\nУказан неправильный путь !\n");
}

TEST_F(DosStdout, TheLogIsFileDescriptorOneSoChildProgramsWriteIntoIt) {
    map('C', "c");
    int fd = open("/dev/null", O_WRONLY);
    int child_status = -1;
    int reopened;
    {
        Fd1 redirect(fd);
        reopened = dos_reopen_stdout("\\INS_INFO.$$$", "wt+");
        dos_printf("%s %s\n", "Директория"_866, "\\ZELVO");
        dos_stdout_flush();  // as before every program the run starts
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", "echo child", static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, &child_status, 0);
        dos_printf("copy return = %d(%d)\n", 0, 0);
        dos_close_stdout();
        dos_printf("after the close: nowhere\n");
    }
    close(fd);
    ASSERT_EQ(reopened, 0);
    EXPECT_EQ(child_status, 0);
    EXPECT_EQ(read_host("c/INS_INFO.$$$"),
              std::string("Директория \\ZELVO\r\n"_866) + "child\ncopy return = 0(0)\r\n");
}

// The log's lines are gathered: they reach the file at a flush, when a
// block of them is full, and when the log is closed, each line whole and
// in order.
TEST_F(DosStdout, TheLogsLinesReachTheFileAtAFlushOrInFullBlocks) {
    map('C', "c");
    int fd = open("/dev/null", O_WRONLY);
    std::string before_flush, after_flush, after_many, after_close, many;
    {
        Fd1 redirect(fd);
        ASSERT_EQ(dos_reopen_stdout("LOG.TXT", "wb"), 0);
        dos_printf("line\n");
        before_flush = read_host("c/LOG.TXT");
        EXPECT_EQ(dos_stdout_flush(), 0);
        after_flush = read_host("c/LOG.TXT");
        for (int i = 0; i < 8000; ++i) {
            std::string one = "  extracted: F" + std::to_string(10000 + i) + ".DBF\n";
            many += one;
            dos_printf("%s", one.c_str());
        }
        after_many = read_host("c/LOG.TXT");
        dos_close_stdout();
        after_close = read_host("c/LOG.TXT");
    }
    close(fd);
    EXPECT_EQ(before_flush, "");
    EXPECT_EQ(after_flush, "line\n") << "binary mode keeps LF";
    EXPECT_GT(after_many.size(), std::size_t{64000}) << "a full block is written without a flush";
    EXPECT_LT(after_many.size(), many.size() + 5);
    EXPECT_EQ(after_many, ("line\n" + many).substr(0, after_many.size()));
    EXPECT_EQ(after_close, "line\n" + many);
}

TEST_F(DosStdout, AFailedReopenLeavesStandardOutputAlone) {
    map('C', "c");
    std::string path = host("console.out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int result;
    {
        Fd1 redirect(fd);
        result = dos_reopen_stdout("NODIR\\LOG.TXT", "wt+");
        dos_printf("still here\n");
    }
    close(fd);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(read_host("console.out"), "still here\n");
}

TEST_F(DosStdout, ConsoleTextIsHeldWhileTheScreenOwnsTheTerminal) {
    map('C', "c");
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    std::string while_held, after, log;
    {
        Fd1 redirect(pty.slave);
        dos_hold_console(true);
        dos_printf("%s", "Запуск\n"_866);
        while_held = drain(pty.master, 100);
        ASSERT_EQ(dos_reopen_stdout("\\LOG.TXT", "wt"), 0);
        dos_printf("logged\n");
        dos_hold_console(false);
        after = drain(pty.master, 2000);
        dos_stdout_flush();
        log = read_host("c/LOG.TXT");
    }
    EXPECT_EQ(while_held, "");
    EXPECT_NE(after.find("Запуск"), std::string::npos) << after;
    EXPECT_EQ(after.find("logged"), std::string::npos);
    EXPECT_EQ(log, "logged\r\n");
}

TEST_F(DosStdout, ConsoleTextIsNotHeldWhenStandardOutputIsNoTerminal) {
    std::string path = host("console.out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string seen;
    {
        Fd1 redirect(fd);
        dos_hold_console(true);
        dos_printf("at once\n");
        // Read before the hold is lifted; otherwise text released by dos_hold_console(false) would
        // pass for text written at once.
        seen = read_host("console.out");
        dos_hold_console(false);
    }
    close(fd);
    EXPECT_EQ(seen, "at once\n");
}

// The log is a file of its own: a name that is a link, or a file that has
// a second name, is refused before anything of it is truncated.
TEST_F(DosStdout, TheLogRefusesLinksAndFilesWithASecondName) {
    map('C', "c");
    make_file("outside.txt", "outside");
    make_file("c/DATA.DBF", "table");
    struct Case {
        const char* what;
        std::string target;
        bool hard;
    } cases[] = {
        {"hard link to a file outside", host("outside.txt"), true},
        {"hard link to a file inside", host("c/DATA.DBF"), true},
        {"symbolic link inside the drive", host("c/DATA.DBF"), false},
        {"symbolic link out of the drive", host("outside.txt"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link left by the previous case and not the file it points to; in the first
        // round there is nothing to remove, which is no error.
        fs::remove(host("c/LOG.$$$"));
        if (c.hard)
            fs::create_hard_link(c.target, host("c/LOG.$$$"));
        else
            fs::create_symlink(c.target, host("c/LOG.$$$"));
        // Cleared in each round so that an error code left by the case before cannot satisfy the
        // check.
        dos_errno = 0;
        EXPECT_EQ(dos_reopen_stdout("LOG.$$$", "wt+"), -1);
        EXPECT_EQ(dos_errno, DOS_EACCES);
    }
    EXPECT_EQ(read_host("outside.txt"), "outside");
    EXPECT_EQ(read_host("c/DATA.DBF"), "table");
}

TEST_F(DosStdout, AFailedLogWriteIsNamedAfterTheTerminalIsGivenBack) {
    map('C', "c");
    std::string path = host("console.out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Fd1 redirect(fd);
    ASSERT_EQ(dos_reopen_stdout("LOG.TXT", "wt"), 0);
    dos_printf("first line\n");
    EXPECT_EQ(dos_stdout_flush(), 0);
    EXPECT_EQ(dos_stdout_file_error(), 0);
    fault_disk_full_after(3);
    dos_printf("abcdef\n");
    dos_errno = 0;
    EXPECT_EQ(dos_stdout_flush(), -1);
    EXPECT_EQ(dos_errno, 0) << "a failed log write is not the failure of the call the run makes";
    dos_printf("the run goes on\n");
    EXPECT_EQ(dos_stdout_file_error(), ENOSPC) << "the lines wait, and the log is incomplete while they do";
    EXPECT_EXIT(host_exit(0), ::testing::ExitedWithCode(0),
                "^start: the log INS_INFO.\\$\\$\\$ is incomplete: writing it failed: No space left on device\n$");
    close(fd);
}

// Descriptors 0 to 2 closed at the start: /dev/null takes them, so the
// next file opened does not become standard output by chance.
TEST(DosStandardDescriptors, ClosedOnesAreOpenedOnDevNull) {
    // Runs in a child because it closes the test's own descriptors. open takes the lowest free
    // number, so fd > 2 shows that 0, 1 and 2 are all in use; the second fstat overwrites `st`, so
    // S_ISCHR judges descriptor 1.
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            dos_make_standard_descriptors();
            struct stat st;
            int fd = open("/dev/null", O_RDONLY);
            bool ok = fstat(0, &st) == 0 && fstat(1, &st) == 0 && S_ISCHR(st.st_mode) && fd > 2;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
