// What the layer keeps of a directory's names: a lookup costs the same
// host calls in a directory of ten names as in one of a thousand, misses
// and case-blind matches included, while the layer's own creates, renames
// and removes go on; names made, renamed or removed by others are seen;
// a started program makes the layer read its directories again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "shell/command.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

using DosDirCache = DosTree;

namespace {

HostCalls real;
long calls = 0;    // host calls of the kinds a lookup makes
long listings = 0; // directories read

void count_host_calls() {
    real = host_calls;
    calls = listings = 0;
    host_calls.openat = [](int d, const char* n, int f, mode_t m) { return ++calls, real.openat(d, n, f, m); };
    host_calls.openat2 = [](int d, const char* p, int f, mode_t m, uint64_t r) {
        return ++calls, real.openat2(d, p, f, m, r);
    };
    host_calls.fstatat = [](int d, const char* n, struct stat* s, int f) { return ++calls, real.fstatat(d, n, s, f); };
    host_calls.fstat = [](int fd, struct stat* s) { return ++calls, real.fstat(fd, s); };
    host_calls.close = [](int fd) { return ++calls, real.close(fd); };
    host_calls.fgetxattr = [](int fd, const char* n, void* v, size_t s) { return ++calls, real.fgetxattr(fd, n, v, s); };
    host_calls.list_dir_at = [](int d, std::vector<std::string>* names, std::vector<unsigned char>* types) {
        ++calls;
        ++listings;
        return real.list_dir_at(d, names, types);
    };
}

// One round of what an installer does with a file beside many others:
// looks for it, finds it missing, makes it under a partial name, renames
// it into place, reads its attributes, finds a name the host holds in
// another case, and removes a file.
void one_round(int i) {
    char name[32], partial[32];
    std::snprintf(name, sizeof name, "ROOT\\R%d.DAT", i);
    std::snprintf(partial, sizeof partial, "ROOT\\P%d.$$$", i);
    DosFind find;
    EXPECT_EQ(dos_findfirst(name, &find, DOS_A_NORMAL), -1);
    DosFile* f = dos_fopen(partial, "wb");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_EQ(dos_rename(partial, name), 0);
    EXPECT_EQ(dos_findfirst(name, &find, DOS_A_NORMAL), 0);
    unsigned attr = 0;
    EXPECT_EQ(dos_get_attr(name, &attr), 0);
    EXPECT_EQ(dos_findfirst("ROOT\\MIXED.TXT", &find, DOS_A_NORMAL), 0) << "the host's Mixed.Txt";
    std::snprintf(name, sizeof name, "ROOT\\F%d.DAT", i);
    EXPECT_EQ(dos_remove(name), 0);
}

}  // namespace

TEST_F(DosDirCache, ALookupCostsTheSameInADirectoryOfTenNamesAsOfAThousand) {
    map('C', "c");
    long per_round[2] = {0, 0};
    std::size_t sizes[2] = {10, 1000};
    for (int s = 0; s < 2; ++s) {
        std::string dir = "c/ROOT" + std::to_string(s);
        make_dir(dir);
        for (std::size_t i = 0; i < sizes[s]; ++i) make_file(dir + "/F" + std::to_string(i) + ".DAT", "x");
        make_file(dir + "/Mixed.Txt", "mixed");
        fs::rename(host(dir), host("c/ROOT"));
        one_round(9);  // the directory is read once
        count_host_calls();
        for (int i = 0; i < 5; ++i) one_round(i);
        per_round[s] = calls;
        EXPECT_EQ(listings, 0) << sizes[s] << " names: no directory read again";
        faults_clear();
        fs::rename(host("c/ROOT"), host(dir));
    }
    EXPECT_EQ(per_round[0], per_round[1]) << "host calls of five rounds beside 10 and beside 1000 names";
}

// Renames walked first and made after (a batch put in place at once): the
// directory changes under the later walks by the layer's own hand only,
// and is not read again for each batch.
TEST_F(DosDirCache, ABatchOfRenamesKeepsTheNames) {
    map('C', "c");
    make_file("c/Mixed.Txt", "mixed");
    std::vector<std::pair<std::string, std::string>> moves;
    for (int i = 0; i < 300; ++i) {
        std::string partial = "P" + std::to_string(i) + ".$$$";
        make_file("c/" + partial, "x");
        moves.emplace_back(partial, "F" + std::to_string(i) + ".DAT");
    }
    std::string h;
    EXPECT_EQ(dos_resolve("NONE.TXT", DOS_RESOLVE_EXISTING, &h), -1);  // the names are read
    count_host_calls();
    std::size_t failed = 0;
    ASSERT_EQ(dos_replace_all(moves, &failed), 0);
    EXPECT_EQ(dos_resolve("NONE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(listings, 0);
    faults_clear();
    EXPECT_EQ(dos_resolve("MIXED.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(dos_resolve("F299.DAT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(dos_resolve("P0.$$$", DOS_RESOLVE_EXISTING, &h), -1);
}

TEST_F(DosDirCache, NamesMadeRenamedOrRemovedByOthersAreSeen) {
    map('C', "c");
    make_file("c/Gone.Txt", "gone");
    make_file("c/Old.Txt", "old");
    DosFind find;
    std::string h;
    ASSERT_EQ(dos_findfirst("GONE.TXT", &find, DOS_A_NORMAL), 0);
    EXPECT_EQ(dos_findfirst("LATE.TXT", &find, DOS_A_NORMAL), -1);  // the names are known now

    make_file("c/Late.Txt", "late");
    fs::remove(host("c/Gone.Txt"));
    fs::rename(host("c/Old.Txt"), host("c/New.Txt"));
    EXPECT_EQ(dos_resolve("LATE.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/Late.Txt"));
    EXPECT_EQ(dos_resolve("GONE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
    EXPECT_EQ(dos_resolve("OLD.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_resolve("NEW.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/New.Txt"));
}

TEST_F(DosDirCache, TheLayersOwnChangesKeepTheNamesTrue) {
    map('C', "c");
    make_file("c/Mixed.Txt", "mixed");
    make_dir("c/Sub");
    std::string h;
    ASSERT_EQ(dos_resolve("MIXED.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    // Renamed by the layer: the old DOS name is gone, the new one is there
    // in upper case; and back into a directory known in another case.
    ASSERT_EQ(dos_rename("MIXED.TXT", "OTHER.TXT"), 0);
    EXPECT_EQ(dos_resolve("MIXED.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_resolve("OTHER.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/OTHER.TXT"));
    ASSERT_EQ(dos_rename("OTHER.TXT", "SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(read_host("c/Sub/MOVED.TXT"), "mixed");
    // A directory in another case removed and made again in upper case.
    ASSERT_EQ(dos_remove("SUB\\MOVED.TXT"), 0);
    ASSERT_EQ(dos_rmdir("SUB"), 0);
    EXPECT_EQ(dos_chdir("SUB"), -1);
    ASSERT_EQ(dos_mkdir("SUB"), 0);
    EXPECT_EQ(dos_chdir("SUB"), 0);
    EXPECT_TRUE(fs::is_directory(host("c/SUB")));
    EXPECT_FALSE(host_exists("c/Sub"));
}

TEST_F(DosDirCache, AStartedProgramMakesTheLayerReadItsDirectoriesAgain) {
    map('C', "c");
    make_file("c/WORK/RUN.EXE", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(host("c/WORK/RUN.EXE").c_str(), 0755), 0);
    make_file("c/WORK/IN.TXT", "Y\n");
    ASSERT_EQ(dos_chdir("WORK"), 0);
    std::string h;
    EXPECT_EQ(dos_resolve("NONE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    count_host_calls();
    EXPECT_EQ(dos_resolve("NONE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(listings, 0);
    faults_clear();
    ASSERT_EQ(dos_reopen_stdout("C:\\LOG.TXT", "wt"), 0);
    ASSERT_EQ(run_command("RUN.EXE< IN.TXT"), 0);
    dos_reset_stdout();
    count_host_calls();
    EXPECT_EQ(dos_resolve("NONE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(listings, 1) << "a program may change a directory within one tick of its stamp";
}
