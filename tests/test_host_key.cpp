// This host's key: made on first use in the state folder with mode 0600,
// the same key for every later run and for runs that make it at the same
// moment, and refused (never replaced) where the file is a link, another
// size, or readable by others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host_key.h"
#include "host/state_dir.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a state folder of its own through the environment variable, so the key of the
// user who runs the tests stays out of it. host_key_forget follows each change of the variable,
// and the tests call it again wherever the next host_key call is to stand for a later run.
class HostKey : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("hostkey");
        if (const char* old = std::getenv(kStateDirVariable)) old_ = old;
        // The folder named here does not exist yet: the first test expects host.key in it, so
        // host_key has to make the folder too.
        setenv(kStateDirVariable, (dir_ + "/state").c_str(), 1);
        host_key_forget();
    }
    void TearDown() override {
        setenv(kStateDirVariable, old_.c_str(), 1);
        host_key_forget();
        remove_tree_host(dir_);
    }
    std::string key_path() const { return dir_ + "/state/host.key"; }
    std::string dir_, old_;
};

TEST_F(HostKey, IsMadeOnFirstUseAndThenTheSame) {
    unsigned char a[host_key_size], b[host_key_size];
    std::string error;
    ASSERT_TRUE(host_key(a, &error)) << error;
    struct stat st;
    ASSERT_EQ(lstat(key_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the setuid, setgid and sticky bits as well, so the mode must be 0600 exactly.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(host_key_size));
    host_key_forget();
    ASSERT_TRUE(host_key(b, &error)) << error;
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_ + "/state")) files += e.path().filename() != "host.key" ? 1 : 0;
    EXPECT_EQ(files, 0) << "no temporary file left";
}

// Runs that make the key at the same moment all end with the one key.
TEST_F(HostKey, RunsThatMakeItAtOnceShareOneKey) {
    constexpr int kRuns = 8;
    int pipes[kRuns][2];
    // The children are started without waiting for one another, so that their first calls can
    // overlap.
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(pipe(pipes[i]), 0);
        // The child leaves by _exit, so it runs neither TearDown, which would remove the folder
        // the others are using, nor the test program's exit handlers.
        if (fork() == 0) {
            unsigned char k[host_key_size];
            std::string error;
            // A child that gets no key writes zero bytes; the parent's read then returns 0 and its
            // assertion names the run.
            bool ok = host_key(k, &error);
            (void)!write(pipes[i][1], k, ok ? sizeof k : 0);
            _exit(ok ? 0 : 1);
        }
        // With the parent's write end open, a read from a child that wrote nothing would block
        // instead of reporting the end. Closing it before the next fork also keeps later children
        // from inheriting it.
        close(pipes[i][1]);
    }
    std::string first;
    for (int i = 0; i < kRuns; ++i) {
        unsigned char k[host_key_size];
        ASSERT_EQ(read(pipes[i][0], k, sizeof k), static_cast<ssize_t>(sizeof k)) << "run " << i;
        close(pipes[i][0]);
        std::string key(reinterpret_cast<char*>(k), sizeof k);
        if (first.empty()) first = key;
        EXPECT_EQ(key, first) << "run " << i;
    }
    // Only reaps the children; a failed one has already shown itself by its missing bytes.
    while (wait(nullptr) > 0) {
    }
    unsigned char mine[host_key_size];
    std::string error;
    ASSERT_TRUE(host_key(mine, &error)) << error;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mine), sizeof mine), first);
}

TEST_F(HostKey, AKeyFileThatIsNoKeyIsRefusedAndLeftAsItIs) {
    // Each file is wrong in one respect only: 32 bytes but mode 0644, mode 0600 but 5 bytes, or a
    // link to a file that has both right. The functions capture nothing, so the paths are passed
    // in.
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& dir);
        const char* said;
    } cases[] = {
        {"readable by others",
         [](const std::string& p, const std::string&) {
             write_host_file(p, std::string(32, 'k'));
             chmod(p.c_str(), 0644);
         },
         "no one else may read"},
        {"of another size",
         [](const std::string& p, const std::string&) {
             write_host_file(p, "short");
             chmod(p.c_str(), 0600);
         },
         "32 bytes"},
        {"a link",
         [](const std::string& p, const std::string& dir) {
             write_host_file(dir + "/elsewhere", std::string(32, 'k'));
             chmod((dir + "/elsewhere").c_str(), 0600);
             symlink((dir + "/elsewhere").c_str(), p.c_str());
         },
         "a link"},
    };
    for (const Case& c : cases) {
        fs::create_directories(dir_ + "/state");
        chmod((dir_ + "/state").c_str(), 0700);
        c.make(key_path(), dir_);
        host_key_forget();
        unsigned char k[host_key_size];
        std::string error;
        EXPECT_FALSE(host_key(k, &error)) << c.what;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
        // symlink_status looks at the link itself, so a link replaced by nothing would show even
        // while its target is there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(key_path()))) << c.what << ": left as it is";
        // Clears the name for the next case: symlink fails where the name is already taken.
        fs::remove(key_path());
    }
}

}  // namespace
