// Key input and date texts of the window layer.
#include <gtest/gtest.h>
#include "tests/support/local_moment.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "dos/dos.h"
#include "host/host_signals.h"
#include "term/keyboard.h"
#include "ui/window.h"

namespace {

int idle_calls;
void count_idle() { ++idle_calls; }

class WindowKeys : public ::testing::Test {
protected:
    void SetUp() override { idle_calls = 0; }
};

TEST_F(WindowKeys, GetKeyReturnsKeyWordsAndRunsTheIdleHookWhileWaiting) {
    kbd_use_script({KEY_F10, 0x1E61, KEY_ENTER});
    EXPECT_EQ(get_key(), KEY_F10);  // no hook: nothing else runs
    key_idle_hook = count_idle;
    EXPECT_EQ(get_key(), 0x1E61);
    EXPECT_EQ(get_key(), KEY_ENTER);
    EXPECT_EQ(idle_calls, 2);
}

TEST_F(WindowKeys, WaitKeyReturnsTheCharacterByte) {
    kbd_use_script({KEY_ENTER, KEY_F10, 0x1E61, 0x34E0});
    EXPECT_EQ(wait_key(), 0x0D);
    EXPECT_EQ(wait_key(), 0);     // a function key has no character
    EXPECT_EQ(wait_key(), 'a');
    EXPECT_EQ(wait_key(), 0xE0);  // CP866 'р': the byte, not a negative char
}

// A signal during a key wait ends the run in order, and then by that
// signal; the key script still had a key, so nothing else ended it.
TEST(WindowKeysDeathTest, SignalDuringAKeyWaitEndsTheRun) {
    EXPECT_EXIT(
        {
            kbd_use_script({KEY_ENTER});
            host_install_signal_handlers();
            std::raise(SIGTERM);
            get_key();
            std::exit(7);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(DateText, EnglishMonthDayAndFourDigitYear) {
    struct Case {
        int year, month, day;
        const char* text;
    } cases[] = {
        {1999, 3, 5, "March 5, 1999"},
        {2000, 1, 1, "January 1, 2000"},
        {2024, 12, 31, "December 31, 2024"},
        {2026, 9, 17, "September 17, 2026"},
    };
    for (const Case& c : cases) {
        dos_freeze_clock(local_moment(c.year, c.month, c.day));
        EXPECT_STREQ(date_text(0), c.text);
    }
    // One static buffer; formats the layer lacks give an empty text.
    EXPECT_EQ(date_text(0), date_text(0));
    EXPECT_STREQ(date_text(3), "");
    dos_thaw_clock();
}

}  // namespace
