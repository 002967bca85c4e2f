// The target dialog: where to install (a path on a drive), whether the
// network version is wanted, and for it whether this is the file server or
// a workstation. Asks the answer source; its keyboard form draws into the
// title-screen window, its answer-file form takes the file's answers. The
// answers go into install_state. The path field itself is path_field.h's.
#pragma once

#include <cstdint>

// `path` is the default installation directory without drive (entry 0 of
// the control file, so it holds CONTROL_ENTRY_NAME_SIZE bytes); on return it
// holds the accepted directory without drive, ending in '\'. Sets
// target_letter, target_drive, network and server. Esc or F10 in the path
// step ends the run through fatal_exit and does not return.
void target_dialog(char* path);

// The dialog's two forms, for the answer sources (AnswerSource::target):
// on the screen with the keys, and from the answer file, where a path the
// check refuses ends the run.
void target_dialog_keyboard(char* text);
void target_dialog_from_file(char* text);

// The server/workstation choice on row 18 of the dialog box. Left and
// Right switch; server is set from the highlighted choice on Enter, Esc and
// F10 alike. Returns the key that ended it: KEY_ENTER, KEY_ESC or KEY_F10.
uint16_t server_choice();
