// The DOS services the installer stands on, carried out on the host: drives
// mapped onto host directories, case-blind names, DOS attributes, find-first
// and find-next, files in text and binary mode, free space, memory, the DOS
// environment, date, time and BIOS ticks, the critical-error vector and
// standard output. Every subsystem goes through here for files; nothing
// else calls the host's file functions.
//
// Results are DOS-style: 0 or -1 (or a null pointer), with the reason left
// in dos_errno as the run-time library's error number. Host errno is turned
// into that number once, here. Paths are DOS paths: optional drive letter
// and colon, backslashes, names of up to 8+3 characters, CP866.
//
// The screen, keyboard and speaker are in screen.h, keyboard.h, speaker.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// ---- Error numbers -------------------------------------------------------

// The run-time library's last error number ("Errno" in the log). Set by a
// failing call of this layer; a successful call leaves it as it was.
extern int dos_errno;

enum DosErrno {
    DOS_EZERO = 0,     // Error 0
    DOS_EINVFNC = 1,   // Invalid function number
    DOS_ENOFILE = 2,   // No such file or directory
    DOS_ENOPATH = 3,   // Path not found
    DOS_EMFILE = 4,    // Too many open files
    DOS_EACCES = 5,    // Permission denied
    DOS_EBADF = 6,     // Bad file number
    DOS_ENOMEM = 8,    // Not enough memory
    DOS_EINVDAT = 13,  // Invalid data
    DOS_EINVDRV = 15,  // Invalid drive specified
    DOS_ECURDIR = 16,  // Attempt to remove CurDir
    DOS_ENOTSAM = 17,  // Not same device
    DOS_ENMFILE = 18,  // No more files
    DOS_EINVAL = 19,   // Invalid argument
    DOS_E2BIG = 20,    // Arg list too long
    DOS_ENOEXEC = 21,  // Exec format error
    DOS_EXDEV = 22,    // Cross-device link
    DOS_ENOSPC = 28,   // disk full: above the table, shown as "Unknown error"
    DOS_EEXIST = 35,   // File already exists
};

// The DOS error number for a host errno value.
int dos_errno_from_host(int host_errno);

// ---- Drives and directories ----------------------------------------------

// Drives are numbered from 0 = A:. Set-up, from the host options: drive
// `drive` is the host directory dirs[0]; further entries make a diskette
// changer (dos_swap_diskette puts the next one in). 0, or -1 when a
// directory does not exist.
int dos_map_drive(int drive, const std::vector<std::string>& dirs);
// Forgets every mapping and current directory (tests, and start-up).
void dos_reset_drives();
// The drive and directory DOS starts in: the host's current directory when
// it lies inside a mapped drive, else the root of the first mapped drive.
void dos_set_start_directory();

bool dos_drive_exists(int drive);
int dos_get_drive();            // the current drive
int dos_set_drive(int drive);   // 0, or -1 (unmapped: the current drive stays)
// F4 on a changer drive: the next diskette, after the last the first again;
// the drive's current directory goes back to its root. 0, or -1.
int dos_swap_diskette(int drive);
// Host directory of the diskette now in a drive, "" when unmapped (tests).
std::string dos_drive_host_dir(int drive);
// The first drive that is a diskette changer (more than one directory), or
// -1: the drive F4 swaps.
int dos_changer_drive();
// How many diskettes a drive's changer holds (1 for a drive that is no
// changer, 0 for an unmapped one).
int dos_diskette_count(int drive);
// Which of them is in the drive now (0 the first; 0 also for an unmapped
// drive).
int dos_diskette_in(int drive);
// The host directories of a drive's diskettes, in changer order (empty
// for an unmapped drive).
std::vector<std::string> dos_drive_dirs(int drive);
// Every drive's directories opened again by their host paths, the
// diskettes in the drives and the current directories kept: for a dry run,
// once its overlays lie over them. 0, or -1 with dos_errno (the drives
// then are as they were).
int dos_reopen_drives();
// The DOS form of a canonical host path inside a mapped drive (on any of
// its diskettes), read from the path's text alone: the entry need not be
// there (a dry run names what it would remove). A name that is no DOS name
// stays as the host has it. 0, or -1 when it lies outside every drive.
int dos_host_path_as_dos(const std::string& host_path, std::string* dos_path);
// The DOS form "A:\DIR\FILE.EXT" of a host path that lies inside a mapped
// drive (the diskette now in it), every name a DOS name. 0, or -1 when it
// lies outside every drive or a name on the way is not a DOS name.
int dos_host_to_dos_path(const char* host_path, std::string* dos_path);

// chdir as DOS does it: "SUB", "..\X", "\A\B", "D:\A" (the last one sets
// drive D's directory and leaves the current drive alone).
int dos_chdir(const char* path);
// Current directory of a drive as "\DIR\SUB" ("\" at the root), names
// upper-cased as DOS shows them. 0, or -1 when the drive is unmapped.
int dos_getcwd(int drive, char* buf, std::size_t size);
int dos_mkdir(const char* path);   // the new name is upper-cased
int dos_rmdir(const char* path);

// How dos_resolve treats the last name of a path.
enum DosResolveMode {
    DOS_RESOLVE_EXISTING,  // every name must exist
    DOS_RESOLVE_CREATE,    // the parent must exist; an existing last name is
                           // found case-blind, a new one is upper-cased
};
// The host path that a DOS path names, never outside its drive's host
// directory. 0, or -1 with dos_errno 2 (no such file), 3 (path not found)
// or 15 (no such drive). *drive gets the drive number when given. The
// path is for messages and tests: handed to the host again it would be
// resolved anew, past every check; open through this layer instead.
int dos_resolve(const char* dos_path, DosResolveMode mode, std::string* host_path, int* drive = nullptr);

// Handles for code that starts host programs. Every lookup of this layer
// happens beneath a handle that each mapped drive keeps on the host
// directory of the diskette now in it (O_PATH, close-on-exec); it is the
// layer's own, never to be closed, and -1 for an unmapped drive. It suits
// a Landlock rule (LANDLOCK_RULE_PATH_BENEATH) for the drive.
int dos_drive_handle(int drive);
// A new handle (O_DIRECTORY, close-on-exec; the caller closes it) on the
// host directory a DOS path names, found as every other lookup: for
// fchdir before a host program starts in the DOS current directory
// (dos_open_directory(".")). -1 with dos_errno 3.
int dos_open_directory(const char* dos_path);
// The absolute DOS form of a path: "C:\DIR\FILE.EXT", upper-cased, with
// "." and ".." applied (".." at a root stays there). 0, or -1.
int dos_full_path(const char* dos_path, std::string* full);
// The layer keeps the host names it has read of each directory while the
// directory's stamp stays as it was, and keeps them up to date through its
// own changes. A program started from the layer changes directories
// behind its back, within one clock tick of a stamp: once one has run, the
// names of every directory are read again when next needed (a program may
// reach any directory of its drive, not just the one it ran in).
void dos_dircache_forget_all();

// ---- Attributes and directory search ---------------------------------------

enum DosAttr : unsigned {
    DOS_A_NORMAL = 0x00,
    DOS_A_RDONLY = 0x01,
    DOS_A_HIDDEN = 0x02,
    DOS_A_SYSTEM = 0x04,
    DOS_A_VOLID = 0x08,
    DOS_A_SUBDIR = 0x10,
    DOS_A_ARCH = 0x20,
};

int dos_get_attr(const char* path, unsigned* attr);
int dos_set_attr(const char* path, unsigned attr);  // RDONLY, HIDDEN, SYSTEM, ARCH
// The DOS attributes a host entry of this mode (type and permission bits)
// and this raw user.DOSATTRIB value ("" when none) stands for, as a
// dry run's overlay reads them off its layers.
unsigned dos_attr_of_stored(const std::string& attrib, unsigned mode);
// The attributes as the plan and the receipt write them: "RHSA", each
// letter when its bit is set, in that order.
std::string dos_attr_letters(unsigned attr);

struct DosFindEntry {
    std::string name;  // upper-case 8.3 name
    unsigned attrib;
    uint32_t size;
    uint16_t time, date;  // DOS packed time and date
};

// One search in progress. The public fields describe the entry found last.
struct DosFind {
    char name[13];
    unsigned attrib;
    uint32_t size;
    uint16_t time, date;
    std::vector<DosFindEntry> matches;  // the rest of the search
    std::size_t next = 0;
};

// Find-first with DOS semantics: the mask's directory part is resolved
// case-blind, its last name is a wildcard (* and ? in name and extension
// separately, "*.*" matches every name); normal, read-only and archive
// files always match, hidden, system and directory entries only when asked
// for in attrib. Entries come sorted by name. 0, or -1 with dos_errno 2
// (or 18 from dos_findnext when the search is used up).
int dos_findfirst(const char* mask, DosFind* find, unsigned attrib);
int dos_findnext(DosFind* find);
// The DOS names of every entry of a directory (files of every attribute
// and subdirectories, "." and ".." not among them), sorted as find-first
// sorts them, without their data: for a walk that looks each entry up
// itself. 0, or -1 with dos_errno 3 when the directory is not there.
int dos_list_names(const char* dir, std::vector<std::string>* names);
// The wildcard rule alone, on a bare name (tests).
bool dos_wildcard_match(const char* mask, const char* name);

// ---- Files -------------------------------------------------------------------

struct DosFile;

// Modes as the C library takes them: "r", "w", "a", "r+", "w+", "a+", each
// with "b" for binary or "t" (the default) for text. Text mode turns LF into
// CR LF on writing and CR LF back into LF on reading. A read-only file
// cannot be opened for writing or update (dos_errno 5). "wx" (with "b" or
// "t") creates a new file only: a name already taken fails with dos_errno
// 35, or 5 when what takes it is no DOS file. A created file's name is
// upper-cased. Null on failure.
DosFile* dos_fopen(const char* path, const char* mode);
int dos_fclose(DosFile* file);
// Closes every file still open (fatal_exit).
void dos_close_all_files();

std::size_t dos_fread(void* buf, std::size_t size, std::size_t count, DosFile* file);
std::size_t dos_fwrite(const void* buf, std::size_t size, std::size_t count, DosFile* file);
int dos_fseek(DosFile* file, long offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END
long dos_ftell(DosFile* file);
long dos_filelength(DosFile* file);
int dos_fgetc(DosFile* file);
int dos_fputc(int c, DosFile* file);
char* dos_fgets(char* buf, int size, DosFile* file);
int dos_fputs(const char* text, DosFile* file);
int dos_fprintf(DosFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int dos_feof(DosFile* file);  // tests

int dos_remove(const char* path);
int dos_rename(const char* from, const char* to);
// Puts the file `from` in the place of the file `to` in one step (the
// host's rename over it): at every moment `to` is either the old file or
// the new one. Both on one drive; `to` may be missing, and must not be a
// directory or read-only. `from` first takes `to`'s host permission bits
// and owner; where the owner cannot be kept, nothing is replaced
// (dos_errno 5). 0, or -1 with dos_errno.
int dos_replace(const char* from, const char* to);

// ---- Copies --------------------------------------------------------------------

// What a copy takes over from its source besides the bytes.
enum DosCopyKeep : unsigned {
    DOS_COPY_BYTES = 0,    // the copy is dated when it is made
    DOS_COPY_DATE = 1,     // the source's date and time
    DOS_COPY_PROGRAM = 2,  // the source's execute bits: a host program stays one
    DOS_COPY_PRIVATE = 4,  // a checked copy (dos_digests.h) keeps a private copy of
                           // what it read, for dos_private_copy_for
    DOS_COPY_UNHASHED = 8, // its bytes are not hashed for the record of what the
                           // run wrote (dos_written_files): a copy that does not
                           // stay, or stays where no receipt names it; its
                           // digest, where it is asked for, is read
};
// Where a copy stopped.
enum DosCopyStep {
    DOS_COPY_DONE,
    DOS_COPY_ONTO_ITSELF,  // `from` and `to` are one file
    DOS_COPY_SOURCE,       // `from` cannot be opened
    DOS_COPY_TARGET,       // `to` cannot be made or opened for writing
    DOS_COPY_READ,         // a read failed, or the source ended before its size
    DOS_COPY_WRITE,        // a write failed (dos_errno 28 for a full disk)
    DOS_COPY_STOPPED,      // a signal that ends the run came (dos_errno 1)
    DOS_COPY_DIFFERS,      // `from` is not as its drive's digests say (dos_errno 13;
                           // dos_digests_fault says how)
};
// The one copy of a whole file: `from` onto `to`, which is made (its name
// upper-cased) or emptied. The bytes move inside the kernel where the two
// files allow it (copy_file_range), else through a buffer, in steps of a
// few megabytes, whatever the DOS memory; a signal that ends the run stops
// it between two steps. A copy that fails after `to` was opened is
// removed: it never stays looking like the real file. 0, or -1 with
// dos_errno and *failed (when given) saying where it stopped.
int dos_copy_file(const char* from, const char* to, unsigned keep, DosCopyStep* failed = nullptr);
// The copy of an archive that is unpacked where it lies, which writes
// nothing: `from` is read as dos_copy_file reads it, whole (a file that
// is missing, cannot be read whole, or is not as its drive's digests say
// fails as that copy fails), and left where it is. The descriptor to read
// its bytes from at their start (the caller's to close: the file itself,
// or where its drive has digests the private copy of what was checked),
// *source its data; or -1 with dos_errno and *failed the step.
int dos_read_source(const char* from, struct stat* source, DosCopyStep* failed);
// The host's own cause of the last dos_copy_file that failed, as a report
// ends with it (UTF-8, host paths escaped): the host error's text, the
// host file it met it on, and for a failed read or write how far the copy
// got: "No space left on device: /srv/c/ZELVO/PARTIAL.$$$, 139264 of
// 409600 bytes written". "" when the last copy did not fail.
std::string dos_copy_failure_cause();

// ---- Standard output, which becomes the installation log -----------------

// printf onto standard output. Before dos_reopen_stdout it is the console:
// CP866 shown as UTF-8 (held back while the screen owns the terminal, see
// dos_hold_console). After it, the file, in the stream's mode (text: LF
// becomes CR LF), its lines gathered and written in large blocks:
// dos_stdout_flush writes them, and closing or reopening standard output
// does too.
int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int dos_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
int dos_stdout_write(const char* text, std::size_t length);
// Writes the lines standard output holds back into the log file. The run
// calls it wherever the log must be whole on disk, or in order with
// another writer of the file: before a program starts, before a message
// box, before the journal flushes, and at every end. 0, or -1 with errno;
// dos_errno stays as it was, and the failure is kept for
// dos_stdout_file_error.
int dos_stdout_flush();
// Reopens standard output onto a file: file descriptor 1 really moves, so
// programs started later write into it too. The file must be a file of its
// own: a link, or a file with a second name (a hard link), is refused with
// dos_errno 5, so that the log never overwrites another file. 0, or -1
// (stdout unchanged).
int dos_reopen_stdout(const char* path, const char* mode);
// Writes the last UTF-8 text for the standard output the program was
// started with, whatever standard output is now (the log, or closed at
// the end of a run), and closes it: a dry run's plan. 0, or the errno of
// the failed write or close.
int dos_console_finish(const std::string& utf8);
// A part of that text ahead of the rest (a long plan goes out as it is
// made): 0, or the errno of the first part that failed, which
// dos_console_finish then gives back too.
int dos_console_part(const std::string& utf8);
// What DOS prints on its console (before the log is open, or when it
// cannot be) goes to `fd` instead, so that standard output holds
// dos_console_finish's text alone (a dry run's plan); -1 puts it back.
void dos_console_aside(int fd);
// Writes what is held back and closes the log file; standard output goes
// nowhere after it.
void dos_close_stdout();
// While set, console output that would land on the terminal the screen is
// drawn on is kept; clearing it prints what was kept.
void dos_hold_console(bool hold);
// Standard output back on the original one, as at start (tests).
void dos_reset_stdout();
// The host errno of the first write to the log file that failed since it
// was opened, 0 when none did: the log is incomplete.
int dos_stdout_file_error();
// Opens /dev/null on whichever of file descriptors 0, 1 and 2 is closed, so
// that no file opened later takes one of their numbers (a log or dump that
// became "standard output" by chance). The first thing a run does.
void dos_make_standard_descriptors();

// ---- What the run changed ------------------------------------------------------

// Every change the write routines of this layer made, as it is made, for
// the support log (--log): the one place that sees them all. The log of
// DOS itself (standard output) is no change of the run's.
enum DosNoteKind {
    DOS_NOTE_FILE_MADE,       // a new file written and closed: `size` bytes
    DOS_NOTE_FILE_REWRITTEN,  // an existing file written and closed: `size` bytes
    DOS_NOTE_FILE_REMOVED,    // a file deleted: it had `size` bytes
    DOS_NOTE_DIR_MADE,
    DOS_NOTE_DIR_REMOVED,
    DOS_NOTE_RENAMED,         // `path` became `to` (`size` bytes)
    DOS_NOTE_REPLACED,        // `path` took the place of the file `to` (`size` bytes)
};
struct DosNote {
    DosNoteKind kind;
    const char* path;  // the full DOS path, "C:\ZELVO\BASE.DAT" (CP866)
    const char* to;    // the other end of a rename or replace, else ""
    long long size;    // -1 for a directory
};
// Null: nothing is noted (and nothing is spent on it).
extern void (*dos_note_hook)(const DosNote& note);

// ---- Disk and memory ---------------------------------------------------------

struct DosDiskFree {
    uint32_t avail_clusters;
    uint32_t total_clusters;
    uint32_t bytes_per_sector;
    uint32_t sectors_per_cluster;
};
// Free space as DOS reports it: from statvfs, capped where 16-bit cluster
// counts end, and by --drive-free. 0, or -1 for an unmapped drive.
int dos_get_disk_free(int drive, DosDiskFree* out);
// Caps a drive's free space (--drive-free L=KB); negative lifts the cap.
void dos_set_drive_free_cap(int drive, long kb);

// The largest free block of DOS memory, in bytes (--dos-memory).
uint32_t dos_largest_free_block();
void dos_set_memory(uint32_t bytes);
void dos_reset_memory();  // the default figure again (tests)

// ---- Environment -------------------------------------------------------------

// The layer's own DOS environment, never the host's. Starts with
// "COMSPEC=C:\COMMAND.COM" and "PATH=C:\DOS".
const char* dos_getenv(const char* name);      // null when absent
int dos_putenv(const char* entry);             // "NAME=value"; "NAME=" removes
std::vector<std::string> dos_environment();    // for programs started
// Looks for a file as DOS's path search does: the current directory, then
// each element of PATH in turn (an empty element is the root of the current
// drive). 0 with the full DOS path in *found, or -1.
int dos_search_path(const char* name, std::string* found);
// Back to the starting environment (tests).
void dos_reset_environment();

// ---- Date, time and ticks ------------------------------------------------------

struct DosDate {
    int year, month, day;
    int weekday;  // 0 = Sunday
};
struct DosTime {
    int hour, minute, second, hundredths;
};
void dos_get_date(DosDate* out);
void dos_get_time(DosTime* out);
// BIOS timer ticks since midnight, 18.2 a second.
uint32_t bios_ticks();
// How long until the time of day shows its next second, and until
// bios_ticks reaches `tick` (0 when it has), in milliseconds, rounded up;
// -1 while the clock is frozen (it never gets there).
int dos_ms_to_next_second();
int dos_ms_to_tick(uint32_t tick);
// --clock: date, time and ticks stand still at this moment (local time).
void dos_freeze_clock(std::time_t moment);
// The host clock again (tests).
void dos_thaw_clock();
// The moment the layer's clock shows: the frozen one, or the host's.
std::time_t dos_time_now();
// Milliseconds of the host's monotonic clock, which --clock never
// freezes: for how long a step has taken.
uint64_t dos_elapsed_ms();

// ---- Critical-error vector -----------------------------------------------------

// A critical-error handler answers a DOS critical error; 3 = fail the call.
using DosCriticalHandler = int (*)(unsigned error_code);
DosCriticalHandler dos_get_critical_handler();
void dos_set_critical_handler(DosCriticalHandler handler);

