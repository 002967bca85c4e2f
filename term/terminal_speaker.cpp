// The speaker of the terminal backend: on a Linux virtual console the
// console's own speaker (KIOCSOUND, the PC timer's divisor), elsewhere the
// terminal's bell. When a tone starts and stops, and the bell in place of
// a run of tones, is speaker.cpp's.
#include <linux/kd.h>
#include <sys/ioctl.h>

#include "term/terminal_internal.h"

namespace {

bool console_speaker = false;  // a Linux virtual console: KIOCSOUND works

}  // namespace

void terminal_speaker_probe() {
    int mode = 0;
    console_speaker = ioctl(terminal.fd, KDGETMODE, &mode) == 0 && ioctl(terminal.fd, KIOCSOUND, 0) == 0;
}

bool terminal_speaker_sound(int hz) {
    if (!terminal.open || !console_speaker) return false;
    // The PC timer's clock divided by the frequency; 0 is silence.
    unsigned long divisor = hz > 0 ? 1193180UL / static_cast<unsigned long>(hz) : 0;
    if (divisor > 0xFFFF) divisor = 0xFFFF;
    return ioctl(terminal.fd, KIOCSOUND, divisor) == 0;
}

void terminal_speaker_bell() {
    if (!terminal.open) return;
    beep();
}

void terminal_speaker_silence() {
    if (console_speaker) ioctl(terminal.fd, KIOCSOUND, 0);
}
