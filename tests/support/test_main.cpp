// The main routine of the test programs: GoogleTest with one listener that
// puts the process state back before every test and fails a test that ends
// the test program itself (a fatal end reached outside a death test would
// otherwise exit with status 0, as a passing run does). Each test program
// gets a state folder of its own (ZELVO_STATE_DIR, inherited by the
// programs it starts), with this host's key made in it, so no test reads
// or leaves the machine's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_key.h"
#include "host/state_dir.h"
#include "tests/support/process_state.h"
#include "tests/support/run_program.h"

namespace {

// The process that runs the current test; 0 between tests. A death test's
// child is another process and may end as it likes.
pid_t test_process = 0;

void refuse_exit_inside_a_test() {
    if (test_process != getpid()) return;
    std::fprintf(stderr, "the test ended the test program; run such code in a death test\n");
    std::_Exit(1);
}

pid_t main_process = 0;
std::string state_dir;

void remove_state_dir() {
    if (getpid() == main_process && !state_dir.empty()) remove_tree_host(state_dir);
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
    main_process = getpid();
    state_dir = make_temp_dir("state");
    if (state_dir.empty() || setenv(kStateDirVariable, (state_dir + "/zelvo").c_str(), 1) != 0) {
        std::fprintf(stderr, "no state folder for the tests\n");
        return 1;
    }
    std::atexit(remove_state_dir);
    // This host's key is there before the first test, as on every run but
    // a machine's first: runs that count their host calls count the same
    // in every run.
    unsigned char key[host_key_size];
    std::string no_key;
    if (!host_key(key, &no_key)) std::fprintf(stderr, "no host key for the tests: %s\n", no_key.c_str());
    // As on a host that has installed before: a run's host calls do not
    // depend on whether it is the first to use the folder.
    std::string why;
    int made = host_state_dir_open("receipts", &why);
    if (made < 0) {
        std::fprintf(stderr, "no state folder for the tests: %s\n", why.c_str());
        return 1;
    }
    close(made);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    std::atexit(refuse_exit_inside_a_test);
    return RUN_ALL_TESTS();
}
