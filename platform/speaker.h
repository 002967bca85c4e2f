// The PC speaker: start a tone, stop it, wait. On a Linux virtual console
// the real speaker; elsewhere one terminal bell per signal; nothing with
// --quiet. Headless runs record each tone in the screen dump as
// "tone HZ MS".
#pragma once

void speaker_tone(int hz);
void speaker_stop();
void speaker_wait(int ms);
