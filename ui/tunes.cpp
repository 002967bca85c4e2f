// The three tunes, note by note: tone, wait, stop, pause. The speaker
// itself, and where a tone sounds (console speaker, bell, screen dump
// trace), is term/speaker.cpp's.
#include "ui/tunes.h"

#include "term/speaker.h"

void alert_beep() {
    for (int i = 0; i < 3; ++i) {
        if (i > 0) speaker_wait(20);
        speaker_tone(800);
        speaker_wait(80);
        speaker_stop();
    }
}

void reject_beep() {
    speaker_tone(60);
    speaker_wait(75);
    speaker_stop();
    speaker_wait(10);
    speaker_tone(640);
    speaker_wait(10);
    speaker_stop();
}

void success_tune() {
    struct Note {
        int hz, ms, pause_ms;
    };
    static const Note notes[] = {{523, 300, 25}, {659, 110, 25}, {784, 110, 25}, {1047, 400, 0}};
    for (const Note& note : notes) {
        speaker_tone(note.hz);
        speaker_wait(note.ms);
        speaker_stop();
        if (note.pause_ms > 0) speaker_wait(note.pause_ms);
    }
}
