// What the run wrote: the record of the files and directories a run makes,
// with each file's SHA-256 taken as its bytes pass, for the receipt.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// From dos_written_begin on, the layer keeps a record of the files the
// run writes and the directories it makes, by full DOS path
// ("C:\ZELVO\BASE.DAT"), for the receipt of the installation. A file's
// SHA-256 is taken from its bytes as they go to it; the standard output
// (the log) is no file of the run's.
struct DosWrittenFile {
    bool existed = false;  // the name was there before the run first touched it
    bool there = false;    // a file the run wrote (or moved here) stands there now
    bool digest = false;   // sha256 holds its SHA-256 (else it must be read)
    unsigned char sha256[32] = {};
    long long size = -1;
};
void dos_written_begin();
// The record is forgotten and no longer kept (the end of a run, tests).
void dos_written_end();
bool dos_written_on();
// Every path the run touched; a file removed or moved away since stays
// with `there` false, so that `existed` keeps what the drive held before.
const std::map<std::string, DosWrittenFile>& dos_written_files();
// The directories the run made (true) or removed (false); a directory
// renamed counts as removed under its old name and made under the new.
const std::map<std::string, bool>& dos_written_dirs();
// The SHA-256 and size of the file `path`, read whole once. 0, or -1 with
// dos_errno.
int dos_file_sha256(const char* path, unsigned char out[32], long long* size);
