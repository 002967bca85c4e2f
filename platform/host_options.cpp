// The host options of "start" as a record, and laying them out on the DOS
// layer: drives, free space, memory, clock. Reading them off the command
// line is cli/host_options_parse.cpp's.
#include "platform/host_options.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/self_name.h"

HostOptions host_options;

namespace {

bool is_directory(const std::string& path) {
    struct stat st;
    return host_calls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int host_options_apply(std::string* error) {
    dos_reset_drives();
    std::vector<DriveOption> drives = host_options.drives;
    if (drives.empty()) {
        // The documented defaults: the kit where the user stands, the hard
        // disk under the home directory. Nothing is ever created for them.
        std::string here = ".";
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            *error = self_name() + ": no --drive given and $HOME is not set, so drive C: has no directory; "
                     "give --drive C=DIR (see " + self_name() + " --help)";
            return -1;
        }
        std::string c = std::string(home) + "/dos/c";
        if (!is_directory(c)) {
            *error = self_name() + ": no --drive given, and drive C: is $HOME/dos/c by default (" + c +
                     "), which does not exist; create it or give --drive C=DIR (see " + self_name() + " --help)";
            return -1;
        }
        drives = {DriveOption{0, {here}}, DriveOption{2, {c}}};
    }
    for (const DriveOption& d : drives) {
        if (dos_map_drive(d.drive, d.dirs) != 0) {
            *error = self_name() + ": drive " + static_cast<char>('A' + d.drive) + ": cannot use its directory " +
                     d.dirs.front();
            dos_reset_drives();
            return -1;
        }
    }
    for (const auto& [drive, kb] : host_options.drive_free) {
        if (!dos_drive_exists(drive)) {
            *error = self_name() + ": --drive-free " + static_cast<char>('A' + drive) + "=" + std::to_string(kb) +
                     ": drive " + static_cast<char>('A' + drive) + ": is not mapped";
            dos_reset_drives();
            return -1;
        }
        dos_set_drive_free_cap(drive, kb);
    }
    if (host_options.dos_memory >= 0) dos_set_memory(static_cast<uint32_t>(host_options.dos_memory));
    if (host_options.clock_frozen)
        dos_freeze_clock(host_options.clock);
    else
        dos_thaw_clock();
    dos_set_start_directory();
    return 0;
}
