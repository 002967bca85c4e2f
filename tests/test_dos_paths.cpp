// Drives, current directories and the resolver: names found case-blind,
// new names upper-cased, nothing resolving outside a drive.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "tests/support/dos_fixture.h"
#include "text/cp866.h"

namespace fs = std::filesystem;

using DosPaths = DosTree;

// The resolver compares each level of the DOS path with the host names without regard to case and
// hands back the path as the host spells it, so callers can open the result on a case-sensitive
// file system.
TEST_F(DosPaths, MixedCaseHostNamesAreFoundCaseBlind) {
    map('C', "c");
    make_file("c/Zelvo/SubDir/ReadMe.Txt", "x");
    std::string h;
    ASSERT_EQ(dos_resolve("C:\\ZELVO\\subdir\\README.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/Zelvo/SubDir/ReadMe.Txt"));
    // With no drive letter and no leading separator the name is taken from the current directory,
    // here still the root of C.
    ASSERT_EQ(dos_resolve("zelvo/SUBDIR/readme.txt", DOS_RESOLVE_EXISTING, &h), 0) << "slashes separate too";
    EXPECT_EQ(h, host("c/Zelvo/SubDir/ReadMe.Txt"));
}

// The DOS side passes CP866 bytes while the host names are UTF-8, so a match needs both a
// conversion and Cyrillic case folding. Ё is the awkward letter: in CP866 its two cases lie apart
// from the rest of the alphabet, and folding by the offset of the other letters would miss it.
TEST_F(DosPaths, CyrillicNamesMatchAcrossCaseAndShowAsUtf8OnTheHost) {
    map('C', "c");
    make_file("c/отчёт.txt", "x");
    std::string h;
    ASSERT_EQ(dos_resolve("ОТЧЁТ.TXT"_866, DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/отчёт.txt"));
    ASSERT_EQ(dos_mkdir("новый"_866), 0);
    EXPECT_TRUE(host_exists("c/НОВЫЙ"));
}

TEST_F(DosPaths, NewNamesAreUpperCasedAndExistingOnesKeepTheirCase) {
    map('C', "c");
    make_dir("c/Data");
    // Only the last name is new here. The existing "Data" is matched by "data" and must not be
    // renamed or doubled as "DATA", which the listings below would show.
    ASSERT_EQ(dos_mkdir("data\\newdir"), 0);
    DosFile* f = dos_fopen("data\\newdir\\file.txt", "w");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_EQ(host_names("c"), std::vector<std::string>{"Data"});
    EXPECT_EQ(host_names("c/Data"), std::vector<std::string>{"NEWDIR"});
    EXPECT_EQ(host_names("c/Data/NEWDIR"), std::vector<std::string>{"FILE.TXT"});
}

TEST_F(DosPaths, OverlongNamesAreCutToEightAndThree) {
    map('C', "c");
    ASSERT_EQ(dos_mkdir("verylongname.extension"), 0);
    EXPECT_EQ(host_names("c"), std::vector<std::string>{"VERYLONG.EXT"});
    std::string full;
    // Neither name exists on the drive, yet the call succeeds: the full path is worked out from
    // the text alone. "VeryLongNameIndeed" is cut to its first eight characters and ".abcd" to
    // three.
    ASSERT_EQ(dos_full_path("c:\\VeryLongNameIndeed\\x.abcd", &full), 0);
    EXPECT_EQ(full, "C:\\VERYLONG\\X.ABC");
}

TEST_F(DosPaths, HostNamesThatAreNoDosNamesCannotBeReached) {
    map('C', "c");
    make_file("c/longfilename.txt", "x");
    make_file("c/two.dots.txt", "x");
    make_file("c/with space", "x");
    std::string h;
    // LONGFILE.TXT is what the host name would become if it were cut. Host names are not shortened
    // for matching, so two long names with the same first eight letters can't be confused.
    EXPECT_EQ(dos_resolve("LONGFILE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
    EXPECT_EQ(dos_resolve("longfilename.txt", DOS_RESOLVE_EXISTING, &h), -1);
}

TEST_F(DosPaths, DotDotAtTheRootStaysThere) {
    map('C', "c");
    make_file("outside.txt", "secret");
    make_file("c/in.txt", "x");
    std::string h;
    // Each ".." at the root is dropped, so this asks for C:\OUTSIDE.TXT, which does not exist, and
    // not for the file that lies beside the drive's host directory.
    EXPECT_EQ(dos_resolve("..\\..\\OUTSIDE.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    ASSERT_EQ(dos_resolve("\\..\\..\\IN.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/in.txt"));
    // Going up from the root succeeds and changes nothing; it is not an error.
    ASSERT_EQ(dos_chdir(".."), 0);
    char cwd[80];
    ASSERT_EQ(dos_getcwd(2, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "\\");
}

TEST_F(DosPaths, SymbolicLinksThatLeadOutAreNotThere) {
    map('C', "c");
    make_file("outside/secret.txt", "secret");
    make_dir("c/inner");
    make_file("c/inner/data.txt", "in");
    fs::create_directory_symlink(host("outside"), host("c/OUT"));
    fs::create_symlink(host("outside/secret.txt"), host("c/LEAK.TXT"));
    // A relative target counts from the directory that holds the link: from c/inner, "../.." is
    // the parent of c, so this link leads out as well.
    fs::create_symlink("../../outside/secret.txt", host("c/inner/REL.TXT"));
    fs::create_symlink("nowhere", host("c/DANGLE.TXT"));
    // The target is absolute but lies within the drive. What counts is where a link ends, not how
    // it is written.
    fs::create_directory_symlink(host("c/inner"), host("c/ALIAS"));

    std::string h;
    EXPECT_EQ(dos_resolve("OUT\\SECRET.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
    EXPECT_EQ(dos_resolve("LEAK.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_resolve("INNER\\REL.TXT", DOS_RESOLVE_EXISTING, &h), -1);
    EXPECT_EQ(dos_chdir("OUT"), -1);
    EXPECT_EQ(dos_fopen("LEAK.TXT", "r"), nullptr);
    // Creating through a link that leads out must not write outside.
    EXPECT_EQ(dos_fopen("LEAK.TXT", "w"), nullptr);
    // Following this link would create c/nowhere on the host, a name the program never asked for;
    // the open is refused although the target would lie inside the drive.
    EXPECT_EQ(dos_fopen("DANGLE.TXT", "w"), nullptr);
    EXPECT_EQ(read_host("outside/secret.txt"), "secret");
    EXPECT_FALSE(host_exists("c/nowhere"));

    // A link that stays inside the drive is followed.
    ASSERT_EQ(dos_resolve("ALIAS\\DATA.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    // The path returned is that of the link's target, with the link already resolved.
    EXPECT_EQ(h, host("c/inner/data.txt"));

    DosFind find;
    std::vector<std::string> seen;
    // Searches apply the same rule as the resolver: OUT, LEAK.TXT and DANGLE.TXT are left out,
    // while ALIAS is listed like an ordinary directory.
    for (int r = dos_findfirst("*.*", &find, DOS_A_SUBDIR); r == 0; r = dos_findnext(&find)) seen.push_back(find.name);
    EXPECT_EQ(seen, (std::vector<std::string>{"ALIAS", "INNER"}));
}

TEST_F(DosPaths, ResolveErrorsAreTheDosOnes) {
    map('C', "c");
    make_file("c/file.txt", "x");
    // A missing last name gives DOS_ENOFILE, but a missing directory before it, or a file used as
    // one, gives DOS_ENOPATH, in create mode too. Wildcards and names of dots alone are no file
    // names to the resolver.
    struct Case {
        const char* path;
        DosResolveMode mode;
        int error;
    } cases[] = {
        {"MISSING.TXT", DOS_RESOLVE_EXISTING, DOS_ENOFILE},
        {"NODIR\\FILE.TXT", DOS_RESOLVE_EXISTING, DOS_ENOPATH},
        {"NODIR\\FILE.TXT", DOS_RESOLVE_CREATE, DOS_ENOPATH},
        {"FILE.TXT\\X", DOS_RESOLVE_EXISTING, DOS_ENOPATH},
        {"D:\\X", DOS_RESOLVE_EXISTING, DOS_EINVDRV},
        {"1:\\X", DOS_RESOLVE_EXISTING, DOS_EINVDRV},
        {"A*.TXT", DOS_RESOLVE_EXISTING, DOS_ENOFILE},
        {"BAD|NAME", DOS_RESOLVE_CREATE, DOS_ENOFILE},
        {"...", DOS_RESOLVE_EXISTING, DOS_ENOFILE},
    };
    for (const Case& c : cases) {
        std::string h;
        // Cleared for each case, so that a code left by the case before can't pass for this one's.
        dos_errno = 0;
        EXPECT_EQ(dos_resolve(c.path, c.mode, &h), -1) << c.path;
        EXPECT_EQ(dos_errno, c.error) << c.path;
    }
}

TEST_F(DosPaths, EachDriveKeepsItsOwnCurrentDirectory) {
    map('A', "a");
    make_dir("a/KIT");
    map('C', "c");
    make_dir("c/ZELVO/SUB");
    ASSERT_EQ(dos_chdir("zelvo\\sub"), 0);
    ASSERT_EQ(dos_chdir("A:\\KIT"), 0);  // drive A's directory; C stays current
    EXPECT_EQ(dos_get_drive(), 2);
    char cwd[80];
    // Drives are numbered from 0 for A, so 0 means drive A here and not the current drive.
    ASSERT_EQ(dos_getcwd(0, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "\\KIT");
    ASSERT_EQ(dos_getcwd(2, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "\\ZELVO\\SUB");
    std::string full;
    // A drive letter without a backslash after it starts from that drive's own current directory,
    // \KIT, whichever drive is current.
    ASSERT_EQ(dos_full_path("A:X.DAT", &full), 0);
    EXPECT_EQ(full, "A:\\KIT\\X.DAT");
    ASSERT_EQ(dos_full_path("..\\Y.DAT", &full), 0);
    EXPECT_EQ(full, "C:\\ZELVO\\Y.DAT");
    // "\ZELVO\SUB" needs 11 bytes with its terminating zero; a buffer too small makes the call
    // fail.
    char tiny[4];
    EXPECT_EQ(dos_getcwd(2, tiny, sizeof tiny), -1);
}

TEST_F(DosPaths, AnUnmappedDriveDoesNotExist) {
    map('C', "c");
    EXPECT_FALSE(dos_drive_exists(3));
    EXPECT_EQ(dos_set_drive(3), -1);
    EXPECT_EQ(dos_errno, DOS_EINVDRV);
    EXPECT_EQ(dos_get_drive(), 2);
    char cwd[80];
    EXPECT_EQ(dos_getcwd(3, cwd, sizeof cwd), -1);
    EXPECT_EQ(dos_chdir("D:\\"), -1);
    EXPECT_EQ(dos_drive_host_dir(3), "");
}

TEST_F(DosPaths, ChdirIntoAFileOrAMissingDirectoryFails) {
    map('C', "c");
    make_file("c/FILE.TXT");
    make_dir("c/ONE");
    ASSERT_EQ(dos_chdir("ONE"), 0);
    EXPECT_EQ(dos_chdir("\\FILE.TXT"), -1);
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
    EXPECT_EQ(dos_chdir("\\NONE"), -1);
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
    char cwd[80];
    // Neither failed change has moved the current directory.
    dos_getcwd(2, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\ONE");
}

TEST_F(DosPaths, MkdirAndRmdirFollowDosRules) {
    map('C', "c");
    ASSERT_EQ(dos_mkdir("ONE"), 0);
    EXPECT_EQ(dos_mkdir("one"), -1) << "exists";
    EXPECT_EQ(dos_errno, DOS_EACCES);
    ASSERT_EQ(dos_mkdir("ONE\\TWO"), 0);
    EXPECT_EQ(dos_rmdir("ONE"), -1) << "not empty";
    EXPECT_EQ(dos_errno, DOS_EACCES);
    // TWO is empty, so only its being the current directory can stop the removal, and that has its
    // own error code.
    ASSERT_EQ(dos_chdir("ONE\\TWO"), 0);
    EXPECT_EQ(dos_rmdir("\\ONE\\TWO"), -1) << "current directory";
    EXPECT_EQ(dos_errno, DOS_ECURDIR);
    ASSERT_EQ(dos_chdir("\\"), 0);
    EXPECT_EQ(dos_rmdir("\\ONE\\TWO"), 0);
    EXPECT_EQ(dos_rmdir("\\"), -1);
    EXPECT_EQ(dos_rmdir("\\ONE\\TWO"), -1);
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
}

TEST_F(DosPaths, TheChangerPutsInTheNextDisketteAndStartsAgainAfterTheLast) {
    make_file("d1/DISK1.TXT");
    make_file("d2/DISK2.TXT");
    make_dir("d2/SUB");
    make_file("d3/DISK3.TXT");
    map('A', std::vector<std::string>{"d1", "d2", "d3"});
    map('C', "c");
    EXPECT_EQ(dos_changer_drive(), 0);
    std::string h;
    auto disk_has = [&](const char* name) { return dos_resolve(name, DOS_RESOLVE_EXISTING, &h) == 0; };
    EXPECT_TRUE(disk_has("A:\\DISK1.TXT"));
    ASSERT_EQ(dos_swap_diskette(0), 0);
    EXPECT_FALSE(disk_has("A:\\DISK1.TXT"));
    EXPECT_TRUE(disk_has("A:\\DISK2.TXT"));
    // Moves A off its root, so that the reset made by the next swap can be seen.
    ASSERT_EQ(dos_chdir("A:\\SUB"), 0);
    ASSERT_EQ(dos_swap_diskette(0), 0);
    char cwd[80];
    dos_getcwd(0, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\") << "a new diskette starts at its root";
    EXPECT_TRUE(disk_has("A:\\DISK3.TXT"));
    EXPECT_EQ(dos_drive_host_dir(0), host("d3"));
    ASSERT_EQ(dos_swap_diskette(0), 0);
    EXPECT_TRUE(disk_has("A:\\DISK1.TXT"));
    EXPECT_EQ(dos_swap_diskette(3), -1);
}

TEST_F(DosPaths, StartDirectoryIsTheHostOneWhenInsideADrive) {
    make_dir("c/Kit/Sub");
    make_dir("a");
    ASSERT_EQ(dos_map_drive(0, {host("a")}), 0);
    ASSERT_EQ(dos_map_drive(2, {host("c")}), 0);
    // The working directory belongs to the whole process; it is put back before the checks so that
    // a failing one can't leave later tests elsewhere.
    std::string saved = fs::current_path().string();
    fs::current_path(host("c/Kit/Sub"));
    dos_set_start_directory();
    fs::current_path(saved);
    EXPECT_EQ(dos_get_drive(), 2);
    char cwd[80];
    dos_getcwd(2, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\KIT\\SUB");

    dos_set_drive(0);
    fs::current_path(root_);  // outside every drive: the first drive's root
    dos_set_start_directory();
    fs::current_path(saved);
    EXPECT_EQ(dos_get_drive(), 0);
    dos_getcwd(0, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\");
}

TEST_F(DosPaths, HostPathsInsideADriveHaveTheirDosForm) {
    make_file("a/Kit/start.exe");
    make_file("a/Long Name/start.exe");
    make_file("elsewhere/start.exe");
    map('A', "a");
    std::string dos;
    ASSERT_EQ(dos_host_to_dos_path(host("a/Kit/start.exe").c_str(), &dos), 0);
    EXPECT_EQ(dos, "A:\\KIT\\START.EXE");
    ASSERT_EQ(dos_host_to_dos_path(host("a").c_str(), &dos), 0);
    EXPECT_EQ(dos, "A:\\");
    EXPECT_EQ(dos_host_to_dos_path(host("elsewhere/start.exe").c_str(), &dos), -1);
    EXPECT_EQ(dos_host_to_dos_path(host("a/Long Name/start.exe").c_str(), &dos), -1);
}

TEST_F(DosPaths, MappingAMissingDirectoryFails) {
    EXPECT_EQ(dos_map_drive(2, {host("nothing")}), -1);
    make_file("plain");
    EXPECT_EQ(dos_map_drive(2, {host("plain")}), -1);
    // Drives run from 0 to 25, A to Z. The directory given here exists, so the number alone is
    // refused.
    EXPECT_EQ(dos_map_drive(26, {root_}), -1);
    EXPECT_FALSE(dos_drive_exists(2));
}

// A directory held open: each name is walked in it as the last name of a
// path is, case-blind and beneath the drive, and the walks borrow its
// handle, which stays the directory's after they are gone, also when the
// directory is renamed meanwhile.
TEST_F(DosPaths, NamesInAHeldDirectoryAreWalkedAsAPathsLastName) {
    map('C', "c");
    make_file("c/Data/ReadMe.Txt", "x");
    make_dir("c/Data/Sub");
    // A FIFO is neither a file nor a directory: the walk must refuse it with DOS_EACCES, even
    // though the name is there.
    ASSERT_EQ(mkfifo(host("c/Data/PIPE.TXT").c_str(), 0600), 0);
    DosHeldDir held;
    ASSERT_EQ(dos_hold_dir("C:\\DATA", &held), 0);
    struct Case {
        const char* name;
        DosResolveMode mode;
        int result;
        bool exists;
        const char* leaf;
    } cases[] = {
        {"README.TXT", DOS_RESOLVE_EXISTING, 0, true, "ReadMe.Txt"},
        {"SUB", DOS_RESOLVE_EXISTING, 0, true, "Sub"},
        {"NEW.TXT", DOS_RESOLVE_CREATE, 0, false, "NEW.TXT"},
        {"NEW.TXT", DOS_RESOLVE_EXISTING, DOS_ENOFILE, false, ""},
        {"PIPE.TXT", DOS_RESOLVE_CREATE, DOS_EACCES, false, ""},
    };
    // NEW.TXT is walked for creation first and then as an existing name. The second walk still
    // finds nothing, so a walk only prepares a creation and makes no file itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosWalk w;
        dos_errno = 0;
        int r = dos_walk_in(held, c.name, c.mode, &w);
        EXPECT_EQ(r == 0 ? 0 : dos_errno, c.result);
        EXPECT_EQ(w.exists, c.exists);
        EXPECT_EQ(w.leaf, c.leaf);
        if (r == 0) {
            // The path is relative to the drive's root and keeps the host's spelling of the held
            // directory, "Data" and not the "DATA" it was opened by.
            EXPECT_EQ(w.rel, std::string("Data/") + c.leaf);
        }
    }
    // After this C:\DATA no longer exists, so the next walk can succeed only through the held
    // handle, not by looking up the path again.
    fs::rename(host("c/Data"), host("c/Moved"));
    DosWalk w;
    ASSERT_EQ(dos_walk_in(held, "README.TXT", DOS_RESOLVE_EXISTING, &w), 0) << "the handle outlived the walks";
    EXPECT_EQ(w.leaf, "ReadMe.Txt");
    EXPECT_EQ(dos_hold_dir("C:\\NOWHERE", &held), -1);
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
}
