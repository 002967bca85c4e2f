// A private copy of a file the run checked: a file with no name, in the
// run's own folder (host/run_folder.h), that only this process holds. What
// a run checked once is read from it from then on, whatever happens to
// the file it was copied from (a share that another host writes, even
// through an open descriptor). Filling and checking it is the DOS layer's.
#pragma once

// A new empty file without a name, open for reading and writing
// (close-on-exec), in the run's folder. Its descriptor, or -1 with errno.
int host_private_file();
