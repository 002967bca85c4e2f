// Laying the host options out on the floors below, each given the values
// it needs: the DOS layer its drives, free space, memory and clock, the
// command processor its limits, the terminal side its keys, dump and
// speaker, the kit its key. Also the hooks through which the terminal side
// reaches the DOS layer. Reading the options off the command line is
// cli/host_options_parse.cpp's; the record is run/host_options.h's.
#include "driver/host_setup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dos/dos.h"
#include "files/disk_checks.h"
#include "host/diskette_images.h"
#include "host/host_calls.h"
#include "host/key_folder.h"
#include "host/self_name.h"
#include "kit/kit_key.h"
#include "kit/minisign.h"
#include "kit/signed_kit.h"
#include "run/host_options.h"
#include "shell/command.h"
#include "term/term_setup.h"
#include "text/ascii_text.h"

namespace {

// Where the system keeps the keys every run trusts.
constexpr const char* kTrustedKeysFolder = "/etc/zelvo/trusted-keys";

bool is_directory(const std::string& path) {
    struct stat st;
    return host_calls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The diskettes of a kit as a user copies them: the current directory
// named with a number at its end (DISK1, disk1, A1) and the siblings with
// the numbers after it, in that order, while they follow on. The name's
// letters are found without regard to case, its number with or without
// the same leading zeros. Only the current directory when nothing follows.
std::vector<std::string> diskettes_from_here() {
    std::string here;
    if (!host_calls.current_dir(&here) || !host_calls.real_path(here.c_str(), &here)) return {"."};
    std::size_t slash = here.rfind('/');
    if (slash == std::string::npos || slash + 1 >= here.size()) return {here};
    const std::string parent = slash == 0 ? "/" : here.substr(0, slash);
    const std::string name = here.substr(slash + 1);
    std::size_t digits = name.size();
    while (digits > 0 && ascii_digit(name[digits - 1])) --digits;
    const std::size_t width = name.size() - digits;
    if (width == 0 || width > 4) return {here};
    const std::string stem = name.substr(0, digits);
    int number = std::stoi(name.substr(digits));

    std::vector<std::string> siblings;
    int dir_fd = host_calls.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir_fd < 0) return {here};
    host_calls.list_dir_at(dir_fd, &siblings, nullptr);
    host_calls.close(dir_fd);
    std::vector<std::string> disks{here};
    for (int next = number + 1; next < 10000; ++next) {
        std::string plain = std::to_string(next), padded = plain;
        while (padded.size() < width) padded.insert(0, "0");
        std::string found;
        for (const std::string& sibling : siblings) {
            if (sibling.size() <= stem.size() || !ascii_equal_nocase(sibling.substr(0, stem.size()).c_str(), stem.c_str()))
                continue;
            std::string tail = sibling.substr(stem.size());
            if ((tail == plain || tail == padded) && is_directory(parent + "/" + sibling)) {
                found = sibling;
                break;
            }
        }
        if (found.empty()) break;
        disks.push_back(parent + "/" + found);
    }
    return disks;
}

// The keys the run trusts: those given, and those of the system's folder.
// A folder or key file that anyone but root can write, or one that is no
// key, is a wrong setting: trusting less than the administrator set up
// would let an unsigned kit in.
int trusted_keys_apply(std::string* error) {
    std::vector<TrustedKey> keys = host_options.trusted_keys;
    std::vector<HostKeyFile> files;
    std::string why;
    if (host_read_key_folder(kTrustedKeysFolder, MINISIGN_FILE_LIMIT, &files, &why) != 0) {
        *error = self_name() + ": " + why;
        return -1;
    }
    for (const HostKeyFile& f : files) {
        TrustedKey key;
        key.file = f.path;
        if (!minisign_read_public_key(f.text, &key.key, &why)) {
            *error = self_name() + ": " + f.path + " is no minisign public key: " + why;
            return -1;
        }
        keys.push_back(key);
    }
    signed_kit_setup(keys, host_options.require_signature);
    return 0;
}

}  // namespace

int host_options_apply(std::string* error) {
    dos_reset_drives();
    std::vector<DriveOption> drives = host_options.drives;
    if (drives.empty()) {
        // The documented defaults: the kit where the user stands (with the
        // diskettes beside it), the hard disk under the home directory.
        // Nothing is ever created for them.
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
        drives = {DriveOption{0, diskettes_from_here()}, DriveOption{2, {c}}};
    }
    for (DriveOption& d : drives) {
        // A diskette image becomes the private folder that mtools reads it into.
        for (std::string& dir : d.dirs) {
            if (!diskette_image_given(dir)) continue;
            std::string folder, why;
            if (diskette_image_unpack(dir, &folder, &why) != 0) {
                *error = self_name() + ": drive " + static_cast<char>('A' + d.drive) + ": diskette image " + dir +
                         ": " + why;
                dos_reset_drives();
                return -1;
            }
            dir = folder;
        }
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

    kit_key_set(host_options.kit_key);
    if (trusted_keys_apply(error) != 0) {
        dos_reset_drives();
        return -1;
    }
    CommandSetup commands;
    commands.program_time_limit = host_options.program_time_limit;
    commands.unconfined_programs = host_options.unconfined_programs;
    command_setup(commands);
    TermSetup term;
    term.keys_file = host_options.keys_file;
    term.script_read = host_options.script_read;
    term.script_keys = host_options.script_keys;
    term.screen_dump_file = host_options.screen_dump_file;
    term.quiet = host_options.quiet;
    term.answers_from_file = !host_options.answers_file.empty() || host_options.receipt_use == ReceiptUse::repair;
    term_setup(term);
    return 0;
}

void register_lower_hooks() {
    term_hooks.swap_diskette = [] {
        int drive = dos_changer_drive();
        if (drive < 0) return false;
        dos_swap_diskette(drive);
        disk_prompt_swapped();
        return true;
    };
    term_hooks.hold_console = dos_hold_console;
}
