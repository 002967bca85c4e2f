// What a power cut leaves of a recorded run (crash_record.h), under a
// stated persistence model, and that state written back onto the drives
// so that the next run can start on it.
//
// The model is ext4's data=ordered: every change of names and metadata
// (creates, renames, links, removes, modes, attributes, times, sizes cut)
// persists in the order it was made; a file's data persists only once a
// later fsync, fdatasync or syncfs covers it, or a rename puts that file
// over another (ext4 flushes it then). The torn variant keeps, of each
// file's last unsynced appends, a part cut at some byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/crash_record.h"

struct CrashNode {
    bool directory = false;
    std::string current;  // its data as the run sees it
    std::string durable;  // what of it a power cut keeps
    uint32_t mode = 0;
    std::map<std::string, std::string> xattrs;
    bool times_known = false;
    int64_t atime_ns = 0, mtime_ns = 0;
};

struct CrashTree {
    std::vector<CrashNode> nodes;
    std::map<std::string, std::size_t> names;  // "N/rel" (N a root's number) to its node
    std::map<uint64_t, std::size_t> inodes;    // a host inode to its node
};

enum class CrashModel { ordered, torn };

// The tree below `roots` as it is now (before the run is recorded).
CrashTree crash_tree_scan(const std::vector<std::string>& roots);
// Applies ops[from, to) in order.
void crash_tree_apply(CrashTree* tree, const std::vector<CrashOp>& ops, std::size_t from, std::size_t to);
// Writes the tree as a power cut at this point leaves it into `roots`,
// replacing what they hold (the folders themselves stay); `seed` picks
// where torn appends are cut. Each node's host path as written (its first
// name); the files are new, so their inodes are not the recorded ones.
std::map<std::size_t, std::string> crash_tree_write(const CrashTree& tree, const std::vector<std::string>& roots,
                                                    CrashModel model, unsigned seed);
