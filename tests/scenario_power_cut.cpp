// Power cuts, through the crash-recording seam: states spread over each
// family's run (an update and a fresh installation on C:, a server's on F:
// with C:, a kit program's run), each as ext4's data=ordered keeps it and
// with the last unsynced appends torn. After the next run's recovery every
// drive holds exactly the tree before the run or the installed one, and a
// real run on some of them installs over no empty file and loses no user
// file. Every state of every family is the sweep's (sweep_power_cut.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/crash_run.h"

namespace {

class PowerCut : public ::testing::TestWithParam<CrashFamily> {};

TEST_P(PowerCut, EveryStateRecoversToTheOldTreeOrTheNew) {
    CrashCounts counts = crash_check_family(GetParam(), 24, 6);
    if (!counts.skipped.empty()) GTEST_SKIP() << counts.skipped;
    std::printf("%s: %zu changing calls, %zu states checked: %zu the old tree, %zu the new, %zu next runs\n",
                crash_family_name(GetParam()), counts.calls, counts.states, counts.old_tree, counts.new_tree,
                counts.next_runs);
    EXPECT_GT(counts.old_tree, 0u);
    EXPECT_GT(counts.new_tree, 0u);
}

std::string family_test_name(const ::testing::TestParamInfo<CrashFamily>& info) {
    static const char* const names[] = {"Update", "Fresh", "ServerFresh", "ServerUpdate", "KitProgram"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Families, PowerCut,
                         ::testing::Values(CrashFamily::update, CrashFamily::fresh, CrashFamily::server_fresh,
                                           CrashFamily::server_update, CrashFamily::kit_program),
                         family_test_name);

}  // namespace
