// Delete and rename of a DOS file: each end found by the path walk, the
// change noted in the journal first (an old file goes into its keeping
// rather than away), and what the layer knows of the directories kept
// true. DOS's rename never replaces; putting one file in the place of
// another is dos_replace.cpp's.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

int dos_remove(const char* path) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    if (parts.names.empty()) return dos_fail(DOS_EACCES);
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk, true) != 0) return -1;
    if (S_ISDIR(walk.st.st_mode) || dos_host_read_only(walk.st)) return dos_fail(DOS_EACCES);
    // The name goes (a link inside the drive: the link, not its file);
    // an old file goes into the journal's keeping instead.
    DosJournalAnswer answer = journal_note_one(DOS_CHANGE_REMOVE_FILE, walk);
    if (answer == DOS_JOURNAL_FAILED) return -1;
    if (answer == DOS_JOURNAL_GO && host_calls.unlinkat(walk.dir_fd, walk.leaf.c_str(), 0) != 0)
        return dos_fail_host(errno);
    dos_dircache_removed(walk);
    dos_note(DOS_NOTE_FILE_REMOVED, path, "", static_cast<long long>(walk.st.st_size));
    return 0;
}

int dos_rename(const char* from, const char* to) {
    DosWalk src, dst;
    if (dos_walk_rename(from, to, &src, &dst) != 0) return -1;
    if (dst.exists) return dos_fail(DOS_EACCES);  // DOS never replaces on rename
    if (journal_note_one(DOS_CHANGE_RENAME, src, &dst) != DOS_JOURNAL_GO) return -1;
    int r = host_calls.renameat2(src.dir_fd, src.leaf.c_str(), dst.dir_fd, dst.leaf.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL)  // a file system without RENAME_NOREPLACE
        r = host_calls.renameat2(src.dir_fd, src.leaf.c_str(), dst.dir_fd, dst.leaf.c_str(), 0);
    if (r != 0) return dos_fail_host(errno == EEXIST ? EACCES : errno);
    dos_dircache_renamed(src, dst);
    dos_note(DOS_NOTE_RENAMED, from, to, S_ISDIR(src.st.st_mode) ? -1 : static_cast<long long>(src.st.st_size));
    return 0;
}
