// The signals of a run: the ones that end it are noted, SIGPIPE is only a
// failed write, a started program gets the host's defaults back, and the
// end raises the noted signal again under its default action.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos.h"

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
            dos_install_signal_handlers();
            bool ok = handled_by(SIGPIPE, SIG_IGN);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ok = ok && !handled_by(sig, SIG_DFL);
            raise(SIGQUIT);
            ok = ok && dos_pending_signal() == SIGQUIT;
            int fds[2];
            ok = ok && pipe(fds) == 0 && close(fds[0]) == 0;
            ok = ok && write(fds[1], "x", 1) == -1 && errno == EPIPE;
            dos_default_signals();
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ok = ok && handled_by(sig, SIG_DFL);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DosSignalsDeathTest, TheEndRaisesTheSignalUnderItsDefaultAction) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EXIT(
            {
                dos_install_signal_handlers();
                dos_end_by_signal(sig);
            },
            ::testing::KilledBySignal(sig), "")
            << strsignal(sig);
    }
}
