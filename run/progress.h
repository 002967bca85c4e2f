// Progress of an unattended run: one line on standard error for each step
// a person would have watched on the screen (a directory made, a file
// copied, an archive unpacked, a diskette put in). Nothing in an
// interactive run, nothing with --quiet.
#pragma once

// printf-style; the format and its strings are CP866 (names from the kit),
// the line goes out as UTF-8 with "start: " in front.
void progress_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when progress_line prints.
bool progress_shown();

// The form of a step's line: `real`, or in a dry run `dry`, which says
// what the run would do ("would copy %s to %s"): a dry run's standard
// error never reads like an installation.
const char* progress_form(const char* real, const char* dry) __attribute__((format_arg(1), format_arg(2)));

// The first line of a dry run on standard error, said even with --quiet:
// that nothing is written on any drive.
void progress_dry_run_begins();

struct LongWork;
// Between blocks of long work: for a file or archive over 1 MB, a line
// with how far it got ("start: copying BASE.DAT: 37%"), at most one a
// second and none in its first second.
void progress_long_work(const LongWork& work);
