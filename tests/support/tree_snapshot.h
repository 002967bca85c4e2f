// What a host folder holds, for comparing installed trees and for showing
// that a run wrote nothing: every path below the folder with its kind and
// contents (file dates and modes aside).
#pragma once

#include <map>
#include <string>

// Relative path ("DATA/SPR/BANKS.TXT") -> "dir", or "file:" and the
// contents. Empty for a missing folder.
std::map<std::string, std::string> tree_snapshot(const std::string& dir);

// The differences between two snapshots, one line each ("" when equal),
// for a readable test failure.
std::string tree_difference(const std::map<std::string, std::string>& a,
                            const std::map<std::string, std::string>& b);
