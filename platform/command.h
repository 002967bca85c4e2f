// The command processor: carries out the command lines the installer
// gives it, without any host shell.
//   copy SRC [DST]   a file, or every file of a directory, into the current
//                    directory or into DST, through the DOS layer;
//   PROG<< FILE      PROG from the current directory with standard input
//   (or PROG < FILE) from FILE: a host executable is started, any archive
//                    libarchive reads is extracted in-process, the first
//                    letter of FILE answering every "replace?" question.
#pragma once

// The command's result: 0 when all went well, else non-zero (an unknown
// command, a failed copy, a program's exit status, a signal, a refused or
// damaged archive). Reasons go to standard output, which is the log.
int run_command(const char* line);

// The DOS path of the archive entry that stopped the last command, as the
// extractor names it in the log ("" when the last command named none):
// for the detail line of a failed unpack.
const char* run_command_failed_entry();
