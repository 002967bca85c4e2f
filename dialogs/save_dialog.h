// The keep-previous-version dialog: whether to keep the installed version
// before an update, and on which drive and directory. Asks the answer
// source; its keyboard form draws into the title-screen window, its
// answer-file form takes the file's answers. The answers go into
// install_state. The path field is path_field.h's; the copying itself
// belongs to existing/.
#pragma once

// `path` is the default save directory without drive (such as "\zarp.99");
// it holds at least PATH_BUFFER bytes. On return it holds the accepted
// directory without drive, and save_previous, save_letter and save_drive
// are set; the path is the default still when save_previous is 0. Esc or
// F10 in the first question ends the run through fatal_exit.
void save_dialog(char* path);

// The dialog's two forms, for the answer sources (AnswerSource::
// keep_previous): on the screen with the keys, and from the answer file,
// where a path the check refuses ends the run.
void save_dialog_keyboard(char* text);
void save_dialog_from_file(char* text);
