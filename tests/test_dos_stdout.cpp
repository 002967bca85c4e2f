// Standard output: the console before the log (CP866 shown as UTF-8, held
// while the screen owns the terminal), and the log itself, onto which file
// descriptor 1 really moves so that child programs write into it too.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tests/support/dos_fixture.h"

namespace {

// Puts a descriptor on fd 1 for the life of the object, and gives the
// original back (gtest's own output must not land in the files).
struct Fd1 {
    int saved;
    explicit Fd1(int fd) : saved(dup(1)) {
        fflush(stdout);
        dup2(fd, 1);
    }
    ~Fd1() {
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
    while (poll(&p, 1, ms) > 0) {
        char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        ms = 50;
    }
    return out;
}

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

TEST_F(DosStdout, EachLogLineIsInTheFileAsSoonAsItIsWritten) {
    map('C', "c");
    int fd = open("/dev/null", O_WRONLY);
    std::string seen;
    {
        Fd1 redirect(fd);
        ASSERT_EQ(dos_reopen_stdout("LOG.TXT", "wb"), 0);
        dos_printf("line\n");
        seen = read_host("c/LOG.TXT");
    }
    close(fd);
    EXPECT_EQ(seen, "line\n") << "binary mode keeps LF";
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
        seen = read_host("console.out");
        dos_hold_console(false);
    }
    close(fd);
    EXPECT_EQ(seen, "at once\n");
}
