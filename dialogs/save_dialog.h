// The keep-previous-version dialog: whether to keep the installed version
// before an update, and on which drive and directory. Draws into the
// title-screen window; the answers go into install_state. The path field
// is the line editor's; the copying itself belongs to existing/.
#pragma once

// `path` is the default save directory without drive (such as "\zarp.99");
// it holds at least PATH_BUFFER bytes. On return it holds the accepted
// directory without drive, and save_previous, save_letter and save_drive
// are set; the path is the default still when save_previous is 0. Esc or
// F10 in the first question ends the run through fatal_exit.
void save_dialog(char* path);
