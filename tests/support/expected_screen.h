// Expected screens: tests/screens/NAME.txt holds one screen as the screen
// dump writes it after its "=== wait N ===" line: 25 rows of text (UTF-8),
// "--- attributes ---", 25 rows of two-digit hex attributes, the cursor
// line. A test compares what it sees with the file:
//
//     EXPECT_TRUE(screen_matches("target_dialog", wait.block()));
//
// and a mismatch names each row that differs, text and attributes apart,
// with the cells where they part. A screen changed on purpose is written
// anew by running the tests with UPDATE_SCREENS=1 in the environment: the
// files are then written from what the tests see, and the checks pass;
// `git diff tests/screens` shows what changed.
#pragma once

#include <gtest/gtest.h>

#include <string>

::testing::AssertionResult screen_matches(const std::string& name, const std::string& block);
