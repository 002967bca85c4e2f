// Standard output where it is what the program was asked for: a dry run's
// plan, --help, --version, the listings of the kit tools. Output that does
// not arrive (a full disk, a pipe whose reader has gone) is then a failure
// of the run, never a silent success: every write and the close of
// standard output are checked. The run's own console lines and its log
// are dos/dos_stdout's.
#pragma once

#include <string>

// From now on stdio's standard output is checked: every write keeps the
// errno of the first that failed, and a write to a pipe whose reader has
// gone fails with EPIPE instead of ending the program by SIGPIPE.
void host_output_checked();

// Flushes that standard output and closes it (descriptor 1 included): 0
// when everything written reached it, else the errno of the failure (EIO
// where none was kept).
int host_output_close();

// Writes all of text to descriptor fd and closes it: 0, or the errno of
// the failed write or close.
int host_output_write_and_close(int fd, const std::string& text);

// The one line that says so: "NAME: standard output could not be
// written: WHY", WHY being strerror's text of error.
std::string host_output_line(int error);
