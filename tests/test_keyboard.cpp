// Key waits on a key script: the idle routine, the screen dump of each
// wait, typed-ahead keys, and the end of a script that is used up.
#include <gtest/gtest.h>

#include <csignal>

#include "dos/dos.h"
#include "host/host_signals.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/dos_fixture.h"

namespace {

int idle_calls = 0;
void count_idle() { ++idle_calls; }

class ScriptedKeyboard : public ::testing::Test {
protected:
    void SetUp() override { idle_calls = 0; }
};

TEST_F(ScriptedKeyboard, EachWaitRunsTheIdleRoutineOnceAndTakesTheNextKey) {
    kbd_use_script({KEY_ENTER, KEY_ESC, 0x1E61});
    EXPECT_EQ(kbd_script_left(), 3u);
    EXPECT_EQ(kbd_wait_key(count_idle), KEY_ENTER);
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(kbd_wait_key(nullptr), KEY_ESC);
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(kbd_wait_key(count_idle), 0x1E61);
    EXPECT_EQ(idle_calls, 2);
    EXPECT_EQ(kbd_script_left(), 0u);
}

TEST_F(ScriptedKeyboard, ScriptKeysAreNeverTypedAhead) {
    // A flush before a prompt must not eat the answers the script holds.
    kbd_use_script({KEY_F10, KEY_ENTER});
    EXPECT_FALSE(kbd_key_waiting());
    kbd_flush();
    EXPECT_EQ(kbd_script_left(), 2u);
    EXPECT_EQ(kbd_wait_key(nullptr), KEY_F10);
}

TEST_F(ScriptedKeyboard, ANewScriptStartsFromItsFirstKey) {
    kbd_use_script({KEY_TAB, KEY_TAB});
    EXPECT_EQ(kbd_wait_key(nullptr), KEY_TAB);
    kbd_use_script({KEY_UP});
    EXPECT_EQ(kbd_wait_key(nullptr), KEY_UP);
}

// F4 is the diskette changer's swap key, not a key of the installer.
class ChangerKeys : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        idle_calls = 0;
    }
};

TEST_F(ChangerKeys, F4PutsInTheNextDisketteAndIsNotAKey) {
    map('A', {"disk1", "disk2", "disk3"});
    kbd_use_script({KEY_F4, KEY_ENTER, KEY_F4, KEY_F4, KEY_ESC});
    EXPECT_EQ(kbd_wait_key(count_idle), KEY_ENTER);
    EXPECT_EQ(dos_drive_host_dir(0), host("disk2"));
    // Each key taken is a wait of its own: the idle routine ran twice.
    EXPECT_EQ(idle_calls, 2);
    EXPECT_EQ(kbd_wait_key(nullptr), KEY_ESC);
    EXPECT_EQ(dos_drive_host_dir(0), host("disk1"));  // after the last, the first again
}

TEST_F(ChangerKeys, WithoutAChangerF4IsAnOrdinaryKey) {
    map('A', "floppy");
    map('C', "hard");
    kbd_use_script({KEY_F4});
    EXPECT_EQ(kbd_wait_key(nullptr), KEY_F4);
    EXPECT_EQ(dos_drive_host_dir(0), host("floppy"));
}

class SignalledKeyboard : public ScriptedKeyboard {
protected:
    void TearDown() override {
        host_clear_pending_signal();
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        ScriptedKeyboard::TearDown();
    }
};

TEST_F(SignalledKeyboard, APendingSignalEndsTheWaitWithKeyWordZero) {
    host_install_signal_handlers();
    kbd_use_script({KEY_ENTER});
    std::raise(SIGTERM);
    EXPECT_EQ(kbd_wait_key(count_idle), 0);
    EXPECT_EQ(kbd_script_left(), 1u);  // the key stays for nobody
    host_clear_pending_signal();
    EXPECT_EQ(kbd_wait_key(count_idle), KEY_ENTER);
}

using ScriptedKeyboardDeathTest = ScriptedKeyboard;

TEST_F(ScriptedKeyboardDeathTest, AUsedUpScriptEndsTheRunWithStatus3) {
    EXPECT_EXIT(
        {
            kbd_use_script({KEY_ENTER});
            kbd_wait_key(nullptr);
            kbd_wait_key(nullptr);
        },
        ::testing::ExitedWithCode(3), "key script used up: no key for key wait 2");
}

TEST_F(ScriptedKeyboardDeathTest, AnEmptyScriptEndsAtTheFirstWait) {
    EXPECT_EXIT(
        {
            kbd_use_script({});
            kbd_wait_key(count_idle);
        },
        ::testing::ExitedWithCode(3), "key script used up");
}

}  // namespace
