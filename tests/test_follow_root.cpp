// The entries of the control file that stood for the default installation
// root follow the root chosen in the target dialog.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver/startup.h"
#include "run/install_state.h"

TEST(FollowChosenRoot, EntriesEqualToTheDefaultRootBecomeTheChosenOne) {
    ControlEntry* e = install_state.control.entries;
    const char* names[] = {"\\NEW\\", "\\zelvo\\", "DATA\\", "\\ZELVO\\", "\\ZELVO\\X\\", "", "\\ZELVO\\"};
    for (int i = 0; i < 7; ++i) std::snprintf(e[i].name, sizeof e[i].name, "%s", names[i]);
    follow_chosen_root("\\ZELVO\\");
    EXPECT_STREQ(e[0].name, "\\NEW\\");
    EXPECT_STREQ(e[1].name, "\\NEW\\") << "compared without regard to ASCII case";
    EXPECT_STREQ(e[2].name, "DATA\\");
    EXPECT_STREQ(e[3].name, "\\NEW\\");
    EXPECT_STREQ(e[4].name, "\\ZELVO\\X\\") << "only whole names";
    EXPECT_STREQ(e[6].name, "\\ZELVO\\") << "the walk stops at the first empty name";
}
