// Host files outside the DOS drives: the saved answers replace a file only
// once they are complete, and the answer file is read only when it is a
// regular file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "host/host_calls.h"
#include "host/host_files.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

using HostFiles = DosTree;

TEST_F(HostFiles, AWriteThatFailsLeavesTheOldFileAndNoHalfOfTheNewOne) {
    make_file("site.ans", "old answers\n");
    std::string error;
    struct Case {
        const char* what;
        void (*fault)();
    } cases[] = {
        {"the disk fills up", [] { fault_disk_full_after(4); }},
        {"the rename fails", [] { fault_rename_fails(1, EACCES); }},
    };
    for (const Case& c : cases) {
        c.fault();
        EXPECT_EQ(host_write_file(host("site.ans"), std::string(100, 'x'), &error), -1) << c.what;
        faults_clear();
        EXPECT_NE(error.find("site.ans: cannot be written"), std::string::npos) << error;
        EXPECT_EQ(read_host("site.ans"), "old answers\n") << c.what;
        EXPECT_EQ(host_names(""), std::vector<std::string>{"site.ans"}) << c.what << ": no temporary file left";
    }
    ASSERT_EQ(host_write_file(host("site.ans"), "new answers\n", &error), 0) << error;
    EXPECT_EQ(read_host("site.ans"), "new answers\n");
    EXPECT_EQ(host_names(""), std::vector<std::string>{"site.ans"});
}

TEST_F(HostFiles, OnlyARegularFileIsRead) {
    make_file("site.ans", "target = C:\\ZELVO\n");
    make_dir("folder");
    ASSERT_EQ(mkfifo(host("pipe").c_str(), 0600), 0);
    std::string data, error;
    ASSERT_EQ(host_read_file(host("site.ans"), 1000, &data, &error), 0) << error;
    EXPECT_EQ(data, "target = C:\\ZELVO\n");
    for (const char* name : {"folder", "pipe", "missing"}) {
        EXPECT_EQ(host_read_file(host(name), 1000, &data, &error), -1) << name;
        EXPECT_NE(error.find(host(name)), std::string::npos) << error;
    }
}

// A file larger than the limit is refused by its size, before a byte is
// read: a sparse file of 4 GB costs neither time nor memory.
TEST_F(HostFiles, AFileLargerThanTheLimitIsRefusedUnread) {
    make_file("big.ans", "");
    ASSERT_EQ(::truncate(host("big.ans").c_str(), 4LL << 30), 0);
    make_file("edge.ans", std::string(1000, 'x'));
    std::string data, error;
    int reads = 0;
    static int* counter;
    counter = &reads;
    host_calls.read = [](int fd, void* buf, size_t n) {
        ++*counter;
        return ::read(fd, buf, n);
    };
    EXPECT_EQ(host_read_file(host("big.ans"), 1000, &data, &error), -1);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(error, host("big.ans") + ": larger than the 1000 bytes it may have");
    host_calls_restore();
    ASSERT_EQ(host_read_file(host("edge.ans"), 1000, &data, &error), 0) << error;
    EXPECT_EQ(data.size(), 1000u);
    EXPECT_EQ(host_read_file(host("edge.ans"), 999, &data, &error), -1);
}

// The saved answers replace only a file: a link or a device put in their
// place after the start is refused at the write, and what it leads to is
// not touched.
TEST_F(HostFiles, AWriteReplacesOnlyAFileOrANewName) {
    std::string why, error;
    EXPECT_EQ(host_writable_file(host("new.ans"), &why), 0) << why;
    make_file("site.ans", "old\n");
    EXPECT_EQ(host_writable_file(host("site.ans"), &why), 0) << why;
    EXPECT_EQ(host_writable_file(host("nodir/x.ans"), &why), -1);
    EXPECT_EQ(why, "no such directory");

    make_file("victim", "precious\n");
    fs::remove(host("site.ans"));
    fs::create_symlink(host("victim"), host("site.ans"));
    EXPECT_EQ(host_write_file(host("site.ans"), "answers\n", &error), -1);
    EXPECT_EQ(error, host("site.ans") + ": cannot be written: it is a link, not a file");
    EXPECT_EQ(read_host("victim"), "precious\n");
    EXPECT_TRUE(fs::is_symlink(host("site.ans")));
    fs::remove(host("site.ans"));
    ASSERT_EQ(::mkfifo(host("site.ans").c_str(), 0600), 0);
    EXPECT_EQ(host_write_file(host("site.ans"), "answers\n", &error), -1);
    EXPECT_TRUE(fs::is_fifo(host("site.ans")));
    EXPECT_EQ(host_names(""), (std::vector<std::string>{"site.ans", "victim"})) << "no temporary file left";
}
