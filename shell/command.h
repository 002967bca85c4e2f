// The command processor: carries out the command lines the installer
// gives it, without any host shell.
//   copy SRC [DST]   a file, or every file of a directory, into the current
//                    directory or into DST, through the DOS layer;
//   PROG<< FILE      PROG from the current directory with standard input
//   (or PROG < FILE) from FILE: any archive libarchive reads is extracted
//                    in-process; a host executable, or a DOS program in
//                    DOSBox, runs in a sandbox in a scratch directory of its
//                    own, and what it made is moved into the current
//                    directory; the first letter of FILE answers every
//                    "replace?" question about a file that is there.
#pragma once

#include <set>
#include <string>
#include <vector>

// The command's result: 0 when all went well, else non-zero (an unknown
// command, a failed copy, a program's exit status, a signal, a refused or
// damaged archive). Reasons go to standard output, which is the log.
int run_command(const char* line);

// The DOS path of the entry that stopped the last command ("" when it
// named none), for the detail line of a failed unpack: the archive entry
// too large for the drive, as the extractor names it in the log, or what a
// started program made that is no DOS file (COMMAND_NOT_DOS_FILES below),
// its path below the program's directory.
const char* run_command_failed_entry();

// An archive of the kit unpacked where it lies: while this holds, the
// command processor's "copy SOURCE" of the file `source` into the
// current directory reads it as a copy reads it (one that is missing or
// cannot be read whole fails the copy, as ever) and writes nothing, and
// the "PROG<< FILE" with PROG `program` that follows reads the archive
// from where it lies: it is extracted from there, or a program copied
// only into the directory it runs in. Nothing named PROG need be in the
// current directory. Both are DOS paths; run_command_in_place_end (or the
// next call) ends it.
void run_command_in_place(const std::string& source, const std::string& program);
void run_command_in_place_end();

// A file the last command's unpack (an archive extracted, or what a
// started program made, taken in) put in place, or found there and kept
// because its answer said so, in the order it met them.
struct CommandEntry {
    std::string path;  // full DOS path (CP866)
    bool kept;         // there already, and kept
};
const std::vector<CommandEntry>& run_command_entries();
// The same, taken: the caller keeps them, and the command holds none.
std::vector<CommandEntry> run_command_take_entries();

// Why the last command was refused rather than carried out, for the
// caller's message.
enum CommandRefusal {
    COMMAND_NOT_REFUSED,
    COMMAND_NO_SANDBOX,     // a program, and no sandbox can be made here
    COMMAND_NO_EMULATOR,    // a DOS program, and no DOS emulator is installed
    COMMAND_NOT_DOS_FILES,  // the program made an entry that is no DOS file
};
// The refusal of the last command; run_command_failed_entry names the
// entry of COMMAND_NOT_DOS_FILES.
CommandRefusal command_refusal();
// One line for standard error (UTF-8) once a program was not started for
// want of a sandbox or an emulator: the cause, and the host option that
// runs a trusted kit's programs without a sandbox. "" while none was. Kept
// for the end of the run, when the terminal is given back.
const std::string& command_refusal_line();
// Why the last command failed when the installer stopped it, in host
// terms, for the support log (UTF-8, one line): a program past its time
// limit, one that wrote more than the drive can take, one whose sandbox
// was tampered with. "" when it was not stopped so.
const std::string& run_command_failure_cause();

// The last bytes (at most 4 KB) that the last started program wrote on
// its standard output and standard error, whether or not the log kept
// them: for the run's own reports of a failed program. "" when none ran.
const std::string& run_command_program_output();

// While `paths` is set (full DOS paths), an unpack writes only those
// files, replacing them where they are there, whatever its answer letter
// says; every other entry of an archive, and every other file a program
// made, is passed over as if it were not there (a repair puts back what
// a receipt lists and nothing else). Null: every entry, as its answer
// letter says.
void command_write_only(const std::set<std::string>* paths);

// What the host options say of started programs, handed down once at
// start-up.
struct CommandSetup {
    long program_time_limit = 600;     // seconds a started program may run, host or DOS
    bool unconfined_programs = false;  // a trusted kit's programs run without the sandbox
};
void command_setup(const CommandSetup& setup);
// Forgets refusals, the set-up and what was found out about the sandbox
// (tests).
void command_reset();
