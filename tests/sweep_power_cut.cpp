// Every state a power cut could leave of each family's run, as ext4's
// data=ordered keeps it and with the last unsynced appends torn, recovered
// to the old tree or the new; a real next run on every 50th. The sampled
// check is scenario_power_cut.cpp's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/crash_run.h"

namespace {

class PowerCutSweep : public ::testing::TestWithParam<CrashFamily> {};

TEST_P(PowerCutSweep, EveryStateOfTheRunRecoversToTheOldTreeOrTheNew) {
    CrashCounts counts = crash_check_family(GetParam(), 0, 50);
    if (!counts.skipped.empty()) GTEST_SKIP() << counts.skipped;
    std::printf("%s: %zu changing calls, %zu states: %zu the old tree, %zu the new, %zu next runs\n",
                crash_family_name(GetParam()), counts.calls, counts.states, counts.old_tree, counts.new_tree,
                counts.next_runs);
    EXPECT_EQ(counts.old_tree + counts.new_tree, counts.states);
}

std::string family_test_name(const ::testing::TestParamInfo<CrashFamily>& info) {
    static const char* const names[] = {"Update", "Fresh", "ServerFresh", "ServerUpdate", "KitProgram"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Families, PowerCutSweep,
                         ::testing::Values(CrashFamily::update, CrashFamily::fresh, CrashFamily::server_fresh,
                                           CrashFamily::server_update, CrashFamily::kit_program),
                         family_test_name);

}  // namespace
