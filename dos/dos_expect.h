// Names journaled ahead of the entries a run of many writes makes
// (dos_expect.cpp). The write routines themselves are dos.h's.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Before many new entries are made one after another (an archive's, a
// program's output taken in): the names among `paths` that are free now,
// files, or directories where `directories[i]`, are written into the
// journal together, so that making them costs one flush of it, not one
// each. (*exists)[i] says which are taken already. For each file that is,
// when `temporary` is given, the first name it gives (a name beside it,
// asked again until one is free) is journaled too and put into
// (*temporaries)[i] ("" for the rest). A name whose directory is not there
// yet goes with that directory, which the run makes. 0, or -1 with
// dos_errno.
int dos_expect_new(const std::vector<std::string>& paths, const std::vector<bool>& directories,
                   std::vector<bool>* exists,
                   const std::function<std::string(const std::string& path)>& temporary = nullptr,
                   std::vector<std::string>* temporaries = nullptr);
