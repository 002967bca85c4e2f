// The PC speaker: a tone is started, stopped, and lasts for the waits in
// between. Where it sounds is the open backend's business: the real
// speaker of a Linux virtual console, else one terminal bell per signal
// (a run of tones with short gaps, as alert_beep plays), nothing headless.
// Each tone that ends is handed to the backend's trace (the screen dump's
// "tone HZ MS" lines).
#include <cerrno>
#include <chrono>
#include <ctime>

#include "host/host_signals.h"
#include "term/screen.h"
#include "term/speaker.h"

namespace {

// Silence longer than this between two tones starts a new signal, which
// gets a bell of its own. The installer's signals pause 10 to 25 ms
// between their tones, and two signals have a key wait between them.
constexpr int NEW_SIGNAL_GAP_MS = 250;

using Clock = std::chrono::steady_clock;

struct SpeakerState {
    bool quiet = false;
    bool on = false;         // a tone has started and not stopped
    int hz = 0;              // its frequency
    long ms = 0;             // how long it has sounded (the waits while on)
    bool live = false;       // the backend's real speaker is sounding it
    bool silent_before = true;  // no tone yet, or none within the gap
    Clock::time_point last_stop{};
};
SpeakerState speaker;

// The backend's live speaker, null when there is none (headless, or no
// screen open as in unit tests).
const ScreenBackend* live_backend() {
    const ScreenBackend* b = screen_backend();
    return b && b->sound ? b : nullptr;
}

}  // namespace

void speaker_set_quiet(bool quiet) { speaker.quiet = quiet; }

void speaker_reset() {
    speaker_stop();
    speaker = SpeakerState{};
}

void speaker_tone(int hz) {
    if (speaker.on) speaker_stop();
    speaker.on = true;
    speaker.hz = hz;
    speaker.ms = 0;
    speaker.live = false;
    const ScreenBackend* b = live_backend();
    if (!b || speaker.quiet) return;
    if (b->sound(hz)) {
        speaker.live = true;
        return;
    }
    bool new_signal = speaker.silent_before ||
                      Clock::now() - speaker.last_stop > std::chrono::milliseconds(NEW_SIGNAL_GAP_MS);
    if (new_signal && b->bell) b->bell();
}

void speaker_stop() {
    if (!speaker.on) return;
    speaker.on = false;
    const ScreenBackend* b = screen_backend();
    if (speaker.live && b && b->sound) b->sound(0);
    speaker.live = false;
    speaker.silent_before = false;
    speaker.last_stop = Clock::now();
    if (b && b->tone) b->tone(speaker.hz, static_cast<int>(speaker.ms));
}

void speaker_wait(int ms) {
    if (ms <= 0) return;
    if (speaker.on) speaker.ms += ms;
    // Only a terminal waits in real time; headless runs and tests do not.
    if (!live_backend()) return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // A signal that ends the run cuts the wait short; the run ends next.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && !host_pending_signal()) {
    }
}
