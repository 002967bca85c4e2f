// The host's state folder: where the environment puts it, made on first
// use with mode 0700, and refused where a link, a file, another user's
// folder or a folder others may write stands in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/host_calls.h"
#include "host/state_dir.h"
#include "tests/support/run_program.h"

namespace {

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class EnvSetting {
   public:
    // The old value is copied into old_ before setenv runs, because the pointer from getenv may no
    // longer hold once the variable changes. Only the pointer to the name is kept, so the name
    // must outlive this object.
    EnvSetting(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvSetting() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

   private:
    const char* name_;
    // nullopt means the variable was not set at all, which differs from being set to an empty
    // text; the destructor needs the difference to choose between setenv and unsetenv.
    std::optional<std::string> old_;
};

class StateDir : public ::testing::Test {
   protected:
    void SetUp() override { dir_ = make_temp_dir("statedir"); }
    void TearDown() override { remove_tree_host(dir_); }
    std::string dir_;
};

// lstat reports a link itself, not its target, so a link in the path's last place shows up as one.
// A path that cannot be read gives 0, which never equals the 0700 expected below.
mode_t mode_of(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

TEST_F(StateDir, PathComesFromTheEnvironment) {
    // The same environment has two right answers: for root only the override variable counts,
    // while XDG_STATE_HOME and HOME are passed over. A run checks the one column that fits its
    // user.
    const bool root = geteuid() == 0;
    struct Case {
        std::optional<std::string> override_dir, xdg, home;
        std::string as_user;  // "" for an error
        std::string as_root;
    } cases[] = {
        {"/srv/state", "/x", "/home/u", "/srv/state", "/srv/state"},
        {"relative/state", "/x", "/home/u", "", ""},
        {"", "/x", "/home/u", "/x/zelvo", "/var/lib/zelvo"},
        {std::nullopt, "/x", "/home/u", "/x/zelvo", "/var/lib/zelvo"},
        {std::nullopt, "not/absolute", "/home/u", "/home/u/.local/state/zelvo", "/var/lib/zelvo"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/state/zelvo", "/var/lib/zelvo"},
        {std::nullopt, std::nullopt, std::nullopt, "", "/var/lib/zelvo"},
    };
    // An unusable override is not passed over: "relative/state" is an error even with a good
    // XDG_STATE_HOME, while an empty override counts as unset. A relative XDG_STATE_HOME does fall
    // through, so "not/absolute" with /home/u gives /home/u/.local/state/zelvo.
    for (const Case& c : cases) {
        // All three variables are set or unset for each case, so nothing from the environment of
        // the test run leaks in; they are put back at the end of each turn.
        EnvSetting o(kStateDirVariable, c.override_dir), x("XDG_STATE_HOME", c.xdg), h("HOME", c.home);
        std::string error;
        std::string got = host_state_dir_path(&error);
        const std::string& want = root ? c.as_root : c.as_user;
        EXPECT_EQ(got, want) << c.override_dir.value_or("(unset)") << " " << c.xdg.value_or("(unset)");
        // The error text is filled exactly when the path comes back empty.
        EXPECT_EQ(error.empty(), !want.empty()) << error;
    }
}

TEST_F(StateDir, MadeOnFirstUseWithTheRunningUsersOwnMode) {
    // Neither a nor a/b exists yet, so the call has to make the parents as well as the folder and
    // its subfolder.
    std::string state = dir_ + "/a/b/zelvo";
    EnvSetting o(kStateDirVariable, state);
    std::string error;
    int fd = host_state_dir_open("receipts", &error);
    ASSERT_GE(fd, 0) << error;
    struct stat opened{}, named{};
    ASSERT_EQ(fstat(fd, &opened), 0);
    ASSERT_EQ(stat((state + "/receipts").c_str(), &named), 0);
    EXPECT_EQ(opened.st_ino, named.st_ino) << "the handle is on the folder made";
    host_calls.close(fd);
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // fails the check too. The parents made on the way must be as private as the last folder.
    for (const char* made : {"/a", "/a/b", "/a/b/zelvo", "/a/b/zelvo/receipts"})
        EXPECT_EQ(mode_of(dir_ + made) & 07777, 0700u) << made;

    // A null subfolder asks for the state folder itself.
    fd = host_state_dir_open(nullptr, &error);
    ASSERT_GE(fd, 0) << "a second use takes what the first made: " << error;
    host_calls.close(fd);
}

TEST_F(StateDir, ALinkAFileOrAFolderOthersMayWriteIsRefused) {
    std::string elsewhere = dir_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* name;
        void (*plant)(const std::string& state, const std::string& elsewhere);
        const char* sub;
        const char* says;
    } cases[] = {
        {"the folder a link", [](const std::string& s, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), s.c_str()), 0); },
         nullptr, "is a link, not a folder"},
        {"the subfolder a link",
         [](const std::string& s, const std::string& e) {
             ASSERT_EQ(mkdir(s.c_str(), 0700), 0);
             ASSERT_EQ(symlink(e.c_str(), (s + "/receipts").c_str()), 0);
         },
         "receipts", "is a link, not a folder"},
        {"the folder a file", [](const std::string& s, const std::string&) { write_host_file(s, "x"); }, nullptr,
         "is not a folder"},
        {"the folder writable by all",
         [](const std::string& s, const std::string&) {
             ASSERT_EQ(mkdir(s.c_str(), 0700), 0);
             // chmod is needed because mkdir's mode is cut by the umask: with 022, a request for
             // 0777 would make 0755 and the case would test nothing.
             ASSERT_EQ(chmod(s.c_str(), 0777), 0);
         },
         nullptr, "others may write it"},
        {"the subfolder writable by its group",
         [](const std::string& s, const std::string&) {
             ASSERT_EQ(mkdir(s.c_str(), 0700), 0);
             ASSERT_EQ(mkdir((s + "/receipts").c_str(), 0700), 0);
             // The state folder above stays 0700, so the refusal can come only from the check of
             // the subfolder.
             ASSERT_EQ(chmod((s + "/receipts").c_str(), 0770), 0);
         },
         "receipts", "others may write it"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own name, state0, state1 and so on, since what the earlier ones
        // planted stays until TearDown.
        std::string state = dir_ + "/state" + std::to_string(n++);
        c.plant(state, elsewhere);
        EnvSetting o(kStateDirVariable, state);
        std::string error;
        EXPECT_EQ(host_state_dir_open(c.sub, &error), -1) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_FALSE(host_file_exists(elsewhere + "/receipts")) << "nothing is made through a link";
}

TEST_F(StateDir, AnotherUsersFolderIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    std::string state = dir_ + "/zelvo";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    // The mode stays 0700, leaving the owner as the only ground for refusal.
    ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
    EnvSetting o(kStateDirVariable, state);
    std::string error;
    EXPECT_EQ(host_state_dir_open(nullptr, &error), -1);
    EXPECT_NE(error.find("belongs to user 65534"), std::string::npos) << error;
}

}  // namespace
