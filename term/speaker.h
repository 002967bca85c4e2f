// The PC speaker: start a tone, stop it, wait. On a Linux virtual console
// the real speaker; elsewhere one terminal bell per signal; nothing with
// --quiet. Headless runs record each tone in the screen dump as
// "tone HZ MS".
#pragma once

void speaker_tone(int hz);
void speaker_stop();
void speaker_wait(int ms);

// --quiet: no sound and no bell (screen_open sets it from the host options).
// Headless runs trace their tones all the same: the trace is not a sound.
void speaker_set_quiet(bool quiet);
// Silent and forgetting every earlier tone, as at start (tests).
void speaker_reset();
