// libarchive, loaded when the first archive is met rather than at start:
// its own libraries (the compressors, XML, ICU, crypto, ACLs) would cost
// the start-up before the first screen, and a run that unpacks nothing
// never needs them. Every archive_* function the programs call is defined
// in archive_library.cpp and hands the call on to the library's own; the
// programs do not link libarchive.
#pragma once

#include <string>

// The library's name as the dynamic loader looks it up (Debian package
// libarchive13).
extern const char* const archive_library_name;

// Loads the library on the first call. True when it is there with every
// function the programs call; false, with *why (when given) saying what
// is missing, otherwise. Until it is there every archive_* call fails
// (null, ARCHIVE_FATAL) without touching anything.
bool archive_library_ready(std::string* why = nullptr);

// Forgets the loaded functions, so that the next call loads them anew
// (tests; the library itself stays mapped).
void archive_library_forget();
