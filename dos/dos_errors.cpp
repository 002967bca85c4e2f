// The layer's last error number and the one place where host errno values
// become DOS error numbers.
#include <cerrno>

#include "dos/dos_internal.h"

int dos_errno = 0;

int dos_errno_from_host(int host_errno) {
    switch (host_errno) {
    case 0: return DOS_EZERO;
    case ENOENT: return DOS_ENOFILE;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_ENOPATH;
    case EMFILE:
    case ENFILE: return DOS_EMFILE;
    case EBADF: return DOS_EBADF;
    case ENOMEM: return DOS_ENOMEM;
    case EINVAL:
    case ERANGE: return DOS_EINVAL;
    case E2BIG: return DOS_E2BIG;
    case ENOEXEC: return DOS_ENOEXEC;
    case EXDEV: return DOS_EXDEV;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DOS_ENOSPC;
    case EEXIST: return DOS_EEXIST;
    case ENODEV:
    case ENXIO: return DOS_EINVDRV;
    default: return DOS_EACCES;  // EACCES, EPERM, EROFS, EISDIR, ENOTEMPTY, EIO, EBUSY...
    }
}

int dos_fail(int dos_error) {
    dos_errno = dos_error;
    return -1;
}

int dos_fail_host(int host_errno) { return dos_fail(dos_errno_from_host(host_errno)); }
