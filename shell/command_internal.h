// What the files of the command processor share: one routine for each kind
// of command line. The public face is shell/command.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The archive unpacked where it lies (run_command_in_place), as the copy
// and the program command share it.
struct CommandInPlace {
    bool active = false;
    std::string source;   // full DOS path of the kit's file
    std::string program;  // full DOS path of the PROG that stands for it
    int fd = -1;          // where its bytes are read, once the copy read it
    struct stat st {};    // the kit's file, as the copy found it
};
CommandInPlace& command_in_place();

// Notes a file an unpack put in place or kept (run_command_entries);
// `dos_path` as the current directory sees it.
void command_note_entry(const std::string& dos_path, bool kept);
// Room for `more` notes of entries, about to come.
void command_notes_reserve(std::size_t more);

// The built-in copy: `source` a file, a wildcard or a directory (all its
// files); `destination` a directory or a file name, empty for the current
// directory. 0, or 1 with the reason logged.
int command_copy(const std::string& source, const std::string& destination);

// PROG< FILE: a host executable or a DOS program started in a sandbox
// with standard input from `input`, or an archive extracted into the
// current directory. The result of the command: 0, or non-zero with the
// reason logged.
int command_run_program(const std::string& program, const std::string& input);

// Extracts the archive read from host descriptor `read_fd` (named `name`
// in the log) into the current DOS directory; *own (when known) is the
// data of the archive's own file, which no entry may replace (the file
// read, or the one a private copy stands for). `in_place`: the archive
// lies elsewhere, not in the current directory under `name` (else no
// entry may take its path). `replace` answers every question about an
// existing file. 0; 1 when it is no archive libarchive reads (nothing
// written); 2 when it was refused or failed (reason logged).
int command_extract(int read_fd, const struct stat* own, const std::string& name, bool replace, bool in_place);

// ---- The scratch directory a started program runs in (command_scratch.cpp)

struct CommandScratch {
    int parent_fd = -1;  // where it lies (the drive's root, or the system's temporary folder)
    std::string name;    // its name there
    int top_fd = -1;     // the scratch directory
    int work_fd = -1;    // "work" in it: the program's own directory
    int ctl_fd = -1;     // "dos" in it: the DOS emulator's files (a DOS program only)
};
// Makes a fresh scratch directory (one left by a killed run goes first),
// handed to the user the sandbox runs programs as. 0, or -1 with errno.
int command_scratch_make(CommandScratch* s, bool dos);
// Copies the file open on `from_fd` into `dir_fd` as `name` with `mode`,
// handed over as the directory is. 0, or -1 with errno.
int command_scratch_copy_in(int dir_fd, int from_fd, const std::string& name, mode_t mode);
// Closes the handles and removes the scratch directory with everything in
// it, never through a link.
void command_scratch_remove(CommandScratch* s);

// The last name of a DOS path, as DOS shows it.
std::string command_dos_leaf(const std::string& path);

// ---- Running a program in its scratch directory (command_run.cpp) ---------

struct CommandRun {
    bool dos = false;          // a DOS program, run in DOSBox
    bool boxed = true;         // in the sandbox (else unconfined, under Landlock)
    std::string program;       // its DOS path, as the log names it
    std::string program_host;  // its name in the scratch's work directory
    std::string input;         // the DOS path of its standard input
    int input_fd = -1;         // its standard input
    long time_limit_s = 0;     // 0: none
};
// Starts the program copied into `scratch` in the current DOS directory's
// place and waits for it and its sandbox to be gone, its output going
// into the log. The command's result: its exit status, non-zero when it
// could not start or was stopped (the reason logged, and for a stop by
// the installer, command_note_failure_cause).
int command_run_in_scratch(const CommandRun& run, const CommandScratch& scratch);

// ---- What a started program made, into place (command_take_in.cpp) ------

// Moves everything below `work_fd` but the names `own` (the program's file
// and its input, at the top) into the current DOS directory: regular files
// and directories only, DOS names, files written anew through the DOS
// layer; an existing file is replaced when `replace`, else kept. 0, or 1
// with the reason logged (nothing moved when the output is refused); an
// entry that is no DOS file (a link, FIFO, socket, device) is named in
// *refused.
int command_take_in(int work_fd, const std::vector<std::string>& own, bool replace, const std::string& program,
                    std::string* refused);

// ---- DOS programs in DOSBox (command_dosbox.cpp) ---------------------------

// Where DOSBox finds things, as the paths it sees them by.
struct DosboxPlace {
    char drive;            // the drive letter the program expects
    std::string drive_at;  // the directory mounted as that drive
    std::string dos_dir;   // the program's directory below the drive's root, "" for the root
    std::string ctl_at;    // the directory of DOSBox's own files
    int ctl_fd;            // a handle on it
};
// The DOSBox program, "" when it is not installed.
std::string command_dosbox_binary();
// Writes the batch file and the settings into the directory of DOSBox's
// own files, and gives DOSBox's arguments (argv[0] included) that run
// `program` with `input` as its standard input (both DOS names in the
// program's directory). 0, or -1 with errno.
int command_dosbox_prepare(const DosboxPlace& place, const std::string& program, const std::string& input,
                           std::vector<std::string>* args);
// After DOSBox ended: the program's output appended to the log, and its
// exit code; -1 (logged) when it gave none.
int command_dosbox_result(int ctl_fd, const std::string& program);

// ---- A started program's output, into the log (command_output.cpp) ---------

// Before a program starts: nothing taken yet.
void command_output_begin();
// Bytes it wrote, in order: the first megabyte into the log as they are,
// the rest counted and dropped.
void command_output_take(const char* bytes, std::size_t n);
// command_output_take as a watch's callback (host/program_watch.h).
void command_output_take_back(void* context, const char* bytes, std::size_t n);
// Once it ended: the line that says what was dropped, if anything was.
void command_output_end();

// Why the last command failed in host terms (run_command_failure_cause):
// the installer stopped it, a program ended so, an archive's own words.
void command_note_failure_cause(const std::string& utf8);
bool command_failure_cause_noted();
// The last line command_log wrote (CP866): the reason a step that failed
// gave last.
const std::string& command_last_logged();
// The last lines of what the program just run wrote (at most 5 lines and
// 400 bytes, its DOS program's CP866 as UTF-8), escaped as one line: a
// line break as \x0A, every byte that is no printable UTF-8 as \xNN.
std::string command_output_last_lines(bool cp866);

// Forgets the last command's refusal (command.h), before the next one.
void command_refusal_clear();

// True when an unpack may write the file `dos_path` (command_write_only),
// and while only some files may be written at all.
bool command_wants(const std::string& dos_path);
bool command_filtering();

// The entry that stopped the command (an extraction, or a program's output
// taken in), for run_command_failed_entry.
void command_note_failed_entry(const std::string& dos_path);

// The reason a command failed, as a log line of its own.
void command_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
