// A test backend of the host-call seam that records every call changing a
// file system below some folders (the drives of a run): creates, writes,
// the kernel's copies, truncations, renames, links, removes, new
// directories, modes, extended attributes and times, and the flushes
// (fsync, fdatasync, syncfs). What a power cut at any moment of the run
// would have left is built from such a record (crash_states.h), as
// SQLite's crash tests build it from their test VFS.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One recorded call. Paths are host paths below one of the recorded
// folders, as "N/rel" with N the folder's number ("N" alone for the
// folder itself); `node` is the file's inode as the call saw it.
struct CrashOp {
    enum Kind : uint8_t {
        CREATE,    // path made as a file (node, mode)
        MKDIR,     // path made as a directory (node, mode)
        WRITE,     // data at offset into node
        TRUNCATE,  // node cut or grown to offset
        RENAME,    // path to path2 (over whatever path2 held)
        LINK,      // path2 made a second name of path's file
        UNLINK,    // path removed (a file, or an empty directory)
        CHMOD,     // node's mode
        SETXATTR,  // node's attribute `name` (path2) set to data
        RMXATTR,   // node's attribute `name` (path2) removed
        TIMES,     // node's access and modification times (offset, offset2 in ns)
        FSYNC,     // node's data (and metadata) flushed
        SYNCFS,    // every file's data flushed
    } kind;
    std::string path, path2;
    uint64_t node = 0;
    int64_t offset = 0, offset2 = 0;
    uint32_t mode = 0;
    std::string data;
};

// Puts the recording backend over host_calls for the calls below `roots`
// (host paths, each a folder), appending each call to the file `log`. In
// the child that runs the installation, before the run starts.
void crash_record_start(const std::vector<std::string>& roots, const std::string& log);

// The calls a log holds, in order.
std::vector<CrashOp> crash_record_read(const std::string& log);
