// A host tree as far as DOS and the people who use it can tell it apart:
// every entry's name, kind, host mode, DOS attributes (user.DOSATTRIB),
// modification time and, for a file, its contents. For the tests that
// say a tree is exactly as it was.
#pragma once

#include <map>
#include <string>
#include <vector>

struct EntryState {
    char kind = '?';       // 'f' file, 'd' directory, 'l' link
    unsigned mode = 0;     // permission bits
    std::string dos_attr;  // the value of user.DOSATTRIB, "" when none
    long long mtime_ns = 0;
    std::string content;  // a file's bytes, a link's target
};

// Relative host path ("." for the tree itself) to its state.
using TreeState = std::map<std::string, EntryState>;
TreeState tree_state(const std::string& dir);

// What to leave out of a comparison.
struct TreeCompare {
    bool directory_times = true;        // compare the times of directories
    std::vector<std::string> left_out;  // paths not compared at all
};
// The differences, one line each ("" when the trees are the same).
std::string tree_differences(const TreeState& expected, const TreeState& actual, const TreeCompare& how = {});

// The changes that lead from `before` to `after`, one line each, sorted:
// "create f ZELVO/A.TXT 12", "create d ZELVO", "replace f CONFIG.SYS 23"
// (contents or time differ), "attributes f X 4" (only mode or DOS
// attributes do), "remove f OLD.TXT"; a directory's time is no change.
// The form a dry run's plan is compared in.
std::vector<std::string> tree_changes(const TreeState& before, const TreeState& after);
