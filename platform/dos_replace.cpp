// dos_replace: a file put in the place of another in one rename, so that a
// file rewritten through a new one beside it is never half there. DOS
// itself has no such call; its rename refuses an existing target.
#include <cerrno>

#include "platform/dos_internal.h"
#include "platform/host_calls.h"

int dos_replace(const char* from, const char* to) {
    DosWalk src, dst;
    if (dos_walk_rename(from, to, &src, &dst) != 0) return -1;
    if (S_ISDIR(src.st.st_mode)) return dos_fail(DOS_EACCES);
    if (dst.exists && (S_ISDIR(dst.st.st_mode) || dos_host_read_only(dst.st) || dst.link))
        return dos_fail(DOS_EACCES);  // a link stays a link: never written through
    if (src.link) return dos_fail(DOS_EACCES);
    if (host_calls.renameat2(src.dir_fd, src.leaf.c_str(), dst.dir_fd, dst.leaf.c_str(), 0) != 0)
        return dos_fail_host(errno);
    dos_dircache_renamed(src, dst);
    return 0;
}
