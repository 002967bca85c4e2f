// The signals of a run: the ones that end it are noted, SIGPIPE is only a
// failed write, a started program gets the host's defaults back, and the
// end raises the noted signal again under its default action.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "tests/support/dos_fixture.h"

namespace {

bool handled_by(int sig, void (*handler)(int)) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler == handler;
}

}  // namespace

TEST(DosSignalsDeathTest, EndingSignalsAreNotedAndAWriteToAClosedPipeOnlyFails) {
    EXPECT_EXIT(
        {
            host_install_signal_handlers();
            bool ok = handled_by(SIGPIPE, SIG_IGN);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ok = ok && !handled_by(sig, SIG_DFL);
            raise(SIGQUIT);
            ok = ok && host_pending_signal() == SIGQUIT;
            int fds[2];
            ok = ok && pipe(fds) == 0 && close(fds[0]) == 0;
            ok = ok && write(fds[1], "x", 1) == -1 && errno == EPIPE;
            host_default_signals();
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ok = ok && handled_by(sig, SIG_DFL);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DosSignalsDeathTest, TheEndRaisesTheSignalUnderItsDefaultAction) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EXIT(
            {
                host_install_signal_handlers();
                host_end_by_signal(sig);
            },
            ::testing::KilledBySignal(sig), "")
            << strsignal(sig);
    }
}

namespace {

int interrupted_reads = 0;

// A read that a signal interrupts, as a slow device's would be: the
// signal arrives, and the call fails with EINTR.
ssize_t interrupted_read(int, void*, size_t) {
    ++interrupted_reads;
    raise(SIGTERM);
    errno = EINTR;
    return -1;
}

}  // namespace

using DosSignalsInCalls = DosTree;

// No retry loop swallows a signal that ends the run: the call fails and
// the run goes on to its end, where the signal is seen.
TEST_F(DosSignalsInCalls, AnInterruptedCallFailsWhenTheSignalEndsTheRun) {
    map('C', "c");
    make_file("c/DATA.DAT", "data");
    DosFile* f = dos_fopen("DATA.DAT", "rb");
    ASSERT_NE(f, nullptr);
    struct sigaction saved[2];
    sigaction(SIGTERM, nullptr, &saved[0]);
    sigaction(SIGPIPE, nullptr, &saved[1]);
    host_install_signal_handlers();
    interrupted_reads = 0;
    host_calls.read = interrupted_read;
    char buf[8];
    EXPECT_EQ(dos_fread(buf, 1, sizeof buf, f), 0u);
    faults_clear();
    EXPECT_EQ(interrupted_reads, 1);
    EXPECT_EQ(host_pending_signal(), SIGTERM);
    host_clear_pending_signal();
    sigaction(SIGTERM, &saved[0], nullptr);
    sigaction(SIGPIPE, &saved[1], nullptr);
    dos_fclose(f);
}
