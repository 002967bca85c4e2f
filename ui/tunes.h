// The program's three tunes on the PC speaker (term/speaker.h): the
// alert before every report and the driver's questions, the reject of a
// key or an input, and the tune of a finished installation. When each one
// plays is its caller's.
#pragma once

// Three short 800 Hz tones: every report, and the driver's questions.
void alert_beep();
// A low and a high blip: a key or an input the line editor refuses.
void reject_beep();
// The tune of a finished installation: four rising notes.
void success_tune();
