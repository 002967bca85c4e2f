// Find-first and find-next: DOS wildcards, DOS attribute rules, the dot
// entries, sorting, and the data of each entry.
#include <sys/stat.h>
#include <sys/time.h>

#include "dos/dos.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/local_moment.h"

using DosFindTest = DosTree;

namespace {

// Collects the names in the order the search gives them. A search that fails at once gives an
// empty list, just like one without a match, so the error codes are tested apart from this helper.
std::vector<std::string> found(const char* mask, unsigned attrib) {
    std::vector<std::string> names;
    DosFind find;
    for (int r = dos_findfirst(mask, &find, attrib); r == 0; r = dos_findnext(&find)) names.push_back(find.name);
    return names;
}

}  // namespace

// Name and extension are matched as separate parts, each padded with blanks. "*" fills the rest of
// its part, so "A*Z" takes ABC, and it may stand for nothing, as in STAND0. "#" is an ordinary
// character, not a wildcard.
TEST(DosWildcard, MatchesAsDosDoes) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true},
        {"*.*", "NOEXT", true},
        {"stand0*.dbf", "STAND0E.DBF", true},
        {"stand0*.dbf", "STAND0.DBF", true},
        {"stand0*.dbf", "STAND55B.DBF", false},
        {"*.###", "ZELVO.###", true},
        {"*.###", "ZELVO.DBF", false},
        {"*", "NOEXT", true},
        {"*", "README.TXT", false},  // "*" alone: names without extension
        {"?.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},
        {"A?.TXT", "A.TXT", true},   // "?" also matches the blank padding
        {"A*Z.TXT", "ABC.TXT", true},  // what follows "*" in a part is ignored
        {"*.T*", "X.TXT", true},
        {"*.T*", "X.DAT", false},
        {"readme.txt", "README.TXT", true},
        {"G199*.*", "G1995", true},
        {"G199*.*", "G2000", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_wildcard_match(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST_F(DosFindTest, ListsSortedUpperCaseNamesAndHidesSpecialEntriesUnlessAsked) {
    map('C', "c");
    make_file("c/zeta.txt", "zz");
    make_file("c/Alpha.TXT", "a");
    make_file("c/stand0e.dbf");
    make_file("c/STAND55B.DBF");
    make_dir("c/SubDir");
    EXPECT_EQ(found("*.*", 0), (std::vector<std::string>{"ALPHA.TXT", "STAND0E.DBF", "STAND55B.DBF", "ZETA.TXT"}));
    // The attribute adds directories to the files instead of selecting them alone, and they are
    // sorted in among them.
    EXPECT_EQ(found("*.*", DOS_A_SUBDIR),
              (std::vector<std::string>{"ALPHA.TXT", "STAND0E.DBF", "STAND55B.DBF", "SUBDIR", "ZETA.TXT"}));
    EXPECT_EQ(found("stand0*.dbf", 0), std::vector<std::string>{"STAND0E.DBF"});
    // The mask may carry a drive and a path; the names found come without them.
    EXPECT_EQ(found("C:\\*.TXT", 0), (std::vector<std::string>{"ALPHA.TXT", "ZETA.TXT"}));
}

TEST_F(DosFindTest, SubdirectoriesListDotEntriesFirstTheRootDoesNot) {
    map('C', "c");
    make_file("c/SUB/B.TXT");
    // "$" comes before "." in byte order, so sorting alone would put this file ahead of the dot
    // entries; they have to be placed first on their own.
    make_file("c/SUB/$A.TXT");
    EXPECT_EQ(found("SUB\\*.*", DOS_A_SUBDIR), (std::vector<std::string>{".", "..", "$A.TXT", "B.TXT"}));
    // The dot entries are directories too, and stay out unless directories are asked for.
    EXPECT_EQ(found("SUB\\*.*", 0), (std::vector<std::string>{"$A.TXT", "B.TXT"}));
    EXPECT_EQ(found("*.*", DOS_A_SUBDIR), std::vector<std::string>{"SUB"});
    DosFind find;
    ASSERT_EQ(dos_findfirst("sub\\*.*", &find, DOS_A_SUBDIR), 0);
    EXPECT_EQ(find.attrib, unsigned{DOS_A_SUBDIR});
}

TEST_F(DosFindTest, ReportsSizeAttributesAndPackedDateTime) {
    map('C', "c");
    make_file("c/DATA.DBF", std::string(1234, 'x'));
    std::time_t moment = local_moment(2024, 3, 15, 13, 45, 31);
    struct timeval tv[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(utimes(host("c/DATA.DBF").c_str(), tv), 0);
    chmod(host("c/DATA.DBF").c_str(), 0444);
    DosFind find;
    ASSERT_EQ(dos_findfirst("DATA.DBF", &find, 0), 0);
    EXPECT_STREQ(find.name, "DATA.DBF");
    EXPECT_EQ(find.size, 1234u);
    EXPECT_EQ(find.attrib, unsigned{DOS_A_RDONLY}) << "read-only files always match";
    EXPECT_EQ(find.date, ((2024 - 1980) << 9) | (3 << 5) | 15);
    // The odd second is cut off: 31 is stored as 15, which reads back as 30.
    EXPECT_EQ(find.time, (13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(dos_findnext(&find), -1);
    // Running out after a match has its own code, different from the one for a first search that
    // finds nothing.
    EXPECT_EQ(dos_errno, DOS_ENMFILE);
}

TEST_F(DosFindTest, HiddenAndSystemFilesMatchOnlyWhenAskedFor) {
    map('C', "c");
    if (!has_xattrs()) GTEST_SKIP() << "no extended attributes here";
    make_file("c/SHOWN.TXT");
    make_file("c/HIDDEN.TXT");
    make_file("c/SYSTEM.TXT");
    ASSERT_EQ(dos_set_attr("HIDDEN.TXT", DOS_A_HIDDEN), 0);
    // Archive is set as well to show that it neither hides a file nor has to be asked for: the
    // last search leaves it out and still finds this one.
    ASSERT_EQ(dos_set_attr("SYSTEM.TXT", DOS_A_SYSTEM | DOS_A_ARCH), 0);
    EXPECT_EQ(found("*.*", 0), std::vector<std::string>{"SHOWN.TXT"});
    EXPECT_EQ(found("*.*", DOS_A_HIDDEN), (std::vector<std::string>{"HIDDEN.TXT", "SHOWN.TXT"}));
    // Each special attribute must be asked for by itself; hidden alone, above, did not bring in
    // the system file.
    EXPECT_EQ(found("*.*", DOS_A_HIDDEN | DOS_A_SYSTEM),
              (std::vector<std::string>{"HIDDEN.TXT", "SHOWN.TXT", "SYSTEM.TXT"}));
}

TEST_F(DosFindTest, NamesDifferingOnlyInCaseShowOnceAsTheOneALookupFinds) {
    map('C', "c");
    make_file("c/readme.txt", "lower");
    make_file("c/README.TXT", "upper");
    make_file("c/Other.dat", "a");
    // The sizes 1 and 2 tell which variant was listed. Upper-case letters come first in byte
    // order, so "Other.dat" goes before "other.DAT".
    make_file("c/other.DAT", "bb");
    DosFind find;
    ASSERT_EQ(dos_findfirst("*.*", &find, 0), 0);
    EXPECT_STREQ(find.name, "OTHER.DAT");
    EXPECT_EQ(find.size, 1u) << "of two case variants the first in byte order";
    ASSERT_EQ(dos_findnext(&find), 0);
    EXPECT_STREQ(find.name, "README.TXT");
    EXPECT_EQ(find.size, 5u);
    EXPECT_EQ(dos_findnext(&find), -1);
    std::string h;
    ASSERT_EQ(dos_resolve("other.dat", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/Other.dat"));
    // "readme.txt" exists in exactly this spelling, yet the lookup gives README.TXT: an exact
    // match has no precedence over byte order. Listing and lookup must choose alike, or an entry's
    // size and date could belong to a different file than the one opened.
    ASSERT_EQ(dos_resolve("readme.txt", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/README.TXT"));
}

TEST_F(DosFindTest, FailuresSayWhy) {
    map('C', "c");
    DosFind find;
    // The directory is there but nothing in it matches; a missing directory and an unmapped drive,
    // below, each have a code of their own.
    EXPECT_EQ(dos_findfirst("*.###", &find, 0), -1);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
    EXPECT_EQ(dos_findfirst("NODIR\\*.*", &find, 0), -1);
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
    EXPECT_EQ(dos_findfirst("Q:*.*", &find, 0), -1);
    EXPECT_EQ(dos_errno, DOS_EINVDRV);
}
