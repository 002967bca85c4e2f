// Pieces of the install steps that stand alone: the number written over
// the end of a month or year directory's name, and the free-space check
// of the target analysis.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos.h"
#include "driver/target_analysis.h"
#include "files/path_helpers.h"
#include "tests/support/dos_fixture.h"

namespace {

TEST(PatchNumberSuffix, WritesTheDigitsOverTheEndOfTheName) {
    struct Case {
        const char* name;
        int number;
        const char* patched;
    } cases[] = {
        {"G1999", 2000, "G2000"},
        {"M01", 5, "M05"},
        {"M01", 12, "M12"},
        {"\\ZELVO\\M00", 7, "\\ZELVO\\M07"},
        {"M00", -1, "M-1"},
        // More digits than the name has characters: the leading ones go.
        {"X9", 2000, "00"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        char name[16];
        std::strcpy(name, c.name);
        patch_number_suffix(name, c.number);
        EXPECT_STREQ(name, c.patched) << c.name << " with " << c.number;
    }
}

class FreeSpace : public DosTree {};

TEST_F(FreeSpace, EnoughWhenTheFreeKilobytesReachTheRequiredOnes) {
    map('C', "c");
    dos_set_drive_free_cap(2, 100);
    uint32_t free_kb = 0;
    EXPECT_EQ(check_free_space(2, 100, &free_kb), 0x2000);
    EXPECT_EQ(free_kb, 100u);
    EXPECT_EQ(check_free_space(2, 101, &free_kb), 1);
    EXPECT_EQ(check_free_space(2, -5, &free_kb), 0x2000);
    // A drive that does not exist has no room.
    EXPECT_EQ(check_free_space(7, 1, &free_kb), 1);
    EXPECT_EQ(free_kb, 0u);
    dos_set_drive_free_cap(2, -1);
}

}  // namespace
