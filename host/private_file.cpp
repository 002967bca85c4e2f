// host_private_file: O_TMPFILE, which the kernel makes without a name, so
// no other process can open it by one and nothing is left behind by a
// kill.
#include "host/private_file.h"

#include <fcntl.h>

#include "host/host_calls.h"
#include "host/run_folder.h"

int host_private_file() {
    int folder = run_folder_handle();
    if (folder < 0) return -1;
    return host_calls.openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}
