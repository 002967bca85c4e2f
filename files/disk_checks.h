// Asking for the distribution's diskettes and checking them: the file
// needed next must be on the source drive, and diskette 1 must hold every
// file of the control file's diskette-1 list. All reports are plain.
#pragma once

#include <cstdint>

// Returns when `file_name` is in source_dir on the source drive (and, for
// the label "ДИСК 1", all of the diskette-1 list too), prompting for the
// diskette `label` until then. The user ends the run with F10.
void request_disk(const char* label, const char* file_name);

// The prompt's two forms, for the answer sources (AnswerSource::diskette),
// both returning once the source drive holds `file_name`: the message box
// for the diskette, then the one for the file, until the user has put it
// in; and, from an answer file, the diskette of the changer that holds the
// file put in, or the run ended with the prompt's code 0x004.
void request_disk_keyboard(const char* label, const char* file_name);
void request_disk_from_file(const char* label, const char* file_name);

// F4 put the next diskette into the changer (the keyboard's swap): at a
// diskette prompt, row 24 shows the diskette now in ("A: DISK2", its
// folder's or image's name as given, ASCII, at most 20 characters), from
// then on until the prompt is answered. Elsewhere nothing shows.
void disk_prompt_swapped();

// 0x2000 when every file of the diskette-1 list is in source_dir, else 0
// with detail_line naming the first one missing.
uint16_t verify_disk_one();

// 0 when some file of the source drive's current directory can be opened
// for reading, else 0x203.
uint16_t check_disk_readable();
