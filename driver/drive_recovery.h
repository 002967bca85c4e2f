// The journals on the mapped drives at the start of a run: what killed
// runs left is undone (or their commit finished) before anything is drawn;
// a drive that another running installation holds ends the run untouched
// with status 12, or is waited for (--wait-for-drive); a journal that
// cannot be undone whole ends it with status 4. --recover does only this.
// The journal itself is dos/journal/'s; the lines and statuses are here.
#pragma once

#include <string>

// The run's start: the drives recovered, or the run ended; then this run
// journals its own changes, and a change that meets a held drive waits or
// ends the run (the handler of dos_journal_on_busy).
void recover_drives();

// --recover: the drives recovered, each journal found with its line, and
// the status: 0 when every journal was undone or cleared (or none was
// there), 12 when another installation holds a drive, 4 when a journal
// cannot be undone whole (it stays, for a person to look at).
int recover_only();

// The line of a drive that another running installation holds, or
// (`host`, its id) another host's unfinished change (UTF-8).
std::string held_drive_line(int drive, const std::string& host);

// Waits while another installation or host holds `drive`, for --wait-for-drive's
// seconds at most, saying so once on standard error; a signal ends the run.
// True once the drive is free (at once without a wait).
bool wait_for_drive(int drive);
