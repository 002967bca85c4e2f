// The main routine of the test programs: GoogleTest with one listener that
// puts the process state back before every test and fails a test that ends
// the test program itself (a fatal end reached outside a death test would
// otherwise exit with status 0, as a passing run does).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/process_state.h"

namespace {

// The process that runs the current test; 0 between tests. A death test's
// child is another process and may end as it likes.
pid_t test_process = 0;

void refuse_exit_inside_a_test() {
    if (test_process != getpid()) return;
    std::fprintf(stderr, "the test ended the test program; run such code in a death test\n");
    std::_Exit(1);
}

class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        reset_process_state();
        test_process = getpid();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { test_process = 0; }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    std::atexit(refuse_exit_inside_a_test);
    return RUN_ALL_TESTS();
}
