// The speaker on each kind of backend: the trace of tones and how long they
// sounded, the console's real speaker, one bell per signal elsewhere, and
// --quiet. A small table of routines stands in for the backend.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "term/screen_backends.h"
#include "term/speaker.h"

namespace {

struct Calls {
    std::vector<std::pair<int, int>> traced;  // tone(hz, ms)
    std::vector<int> sounded;                 // sound(hz)
    int bells = 0;
    bool console = false;                     // sound() takes the tone
};
Calls calls;

void trace_tone(int hz, int ms) { calls.traced.push_back({hz, ms}); }
bool live_sound(int hz) {
    calls.sounded.push_back(hz);
    return calls.console;
}
void ring_bell() { ++calls.bells; }

const ScreenBackend traced_backend = {"traced", nullptr, nullptr, nullptr, nullptr, trace_tone, nullptr, nullptr};
const ScreenBackend live_backend = {"live", nullptr, nullptr, nullptr, nullptr, nullptr, live_sound, ring_bell};

class Speaker : public ::testing::Test {
protected:
    void SetUp() override { calls = Calls{}; }
    // alert_beep's pattern: three 80 ms tones with 20 ms pauses.
    static void alert() {
        for (int i = 0; i < 3; ++i) {
            speaker_tone(800);
            speaker_wait(80);
            speaker_stop();
            if (i < 2) speaker_wait(20);
        }
    }
};

TEST_F(Speaker, EachToneIsTracedWithTheWaitsWhileItWasOn) {
    screen_set_backend(&traced_backend);
    alert();
    speaker_tone(60);
    speaker_wait(75);
    speaker_stop();
    speaker_wait(10);
    speaker_tone(640);
    speaker_wait(4);
    speaker_wait(6);
    speaker_stop();
    EXPECT_EQ(calls.traced, (std::vector<std::pair<int, int>>{{800, 80}, {800, 80}, {800, 80}, {60, 75}, {640, 10}}));
}

TEST_F(Speaker, ANewToneEndsTheOneStillOnAndStopAloneIsHarmless) {
    screen_set_backend(&traced_backend);
    speaker_stop();
    speaker_tone(523);
    speaker_wait(300);
    speaker_tone(659);
    speaker_stop();
    speaker_stop();
    EXPECT_EQ(calls.traced, (std::vector<std::pair<int, int>>{{523, 300}, {659, 0}}));
}

TEST_F(Speaker, ConsoleSpeakerSoundsEveryToneAndIsSilencedAtItsEnd) {
    calls.console = true;
    screen_set_backend(&live_backend);
    speaker_tone(800);
    speaker_wait(5);
    speaker_stop();
    speaker_tone(60);
    speaker_stop();
    EXPECT_EQ(calls.sounded, (std::vector<int>{800, 0, 60, 0}));
    EXPECT_EQ(calls.bells, 0);
}

TEST_F(Speaker, WithoutASpeakerEachSignalRingsOneBell) {
    screen_set_backend(&live_backend);
    alert();
    EXPECT_EQ(calls.bells, 1);
    speaker_wait(300);  // the pause of a key wait between two reports
    alert();
    EXPECT_EQ(calls.bells, 2);
}

TEST_F(Speaker, QuietMakesNoSoundButKeepsTheTrace) {
    speaker_set_quiet(true);
    screen_set_backend(&live_backend);
    alert();
    EXPECT_TRUE(calls.sounded.empty());
    EXPECT_EQ(calls.bells, 0);
    screen_set_backend(&traced_backend);
    speaker_tone(800);
    speaker_wait(80);
    speaker_stop();
    EXPECT_EQ(calls.traced, (std::vector<std::pair<int, int>>{{800, 80}}));
}

}  // namespace
