// The ends of a run: a fatal end rolls back what the run changed once the
// terminal is given back, and a roll-back that takes more than a second
// says so on standard error; a signal pending between the blocks of long
// work ends the run there, by that signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "dos/dos.h"
#include "host/host_signals.h"
#include "run/shutdown.h"

namespace {

void slow_roll_back() {
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rollback_progress();
    }
}

void quick_roll_back() {
    rollback_progress();
    std::fprintf(stderr, "quick roll-back done\n");
}

}  // namespace

TEST(ShutdownDeathTest, ASlowRollBackSaysSoAndAQuickOneSaysNothing) {
    EXPECT_EXIT(
        {
            teardown_register(TEARDOWN_ROLL_BACK, slow_roll_back);
            fatal_exit();
        },
        ::testing::ExitedWithCode(6), "start: rolling back what the run changed");
    EXPECT_EXIT(
        {
            teardown_register(TEARDOWN_ROLL_BACK, quick_roll_back);
            fatal_exit();
        },
        ::testing::ExitedWithCode(6), "^quick roll-back done\nstart: left by the user\n$");
}

TEST(ShutdownDeathTest, APendingSignalEndsTheRunByIt) {
    EXPECT_EXIT(
        {
            end_if_signalled();  // nothing pending: goes on
            host_install_signal_handlers();
            raise(SIGTERM);
            end_if_signalled();
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}
