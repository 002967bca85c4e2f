// The host options one by one: each value checked when it is read, so that
// a mistake gives one clear line before anything is drawn. The walk along
// argv is host_options_parse.cpp's; the record is run/host_options.h's.
#include "cli/host_option_values.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "host/diskette_images.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "kit/kit_key.h"
#include "kit/minisign.h"
#include "term/keyboard.h"
#include "text/ascii_text.h"

namespace {

// What DOS leaves free at most: the 640 KB of conventional memory.
const long max_dos_memory = 655360;

// An option value as a message shows it: printable ASCII, and not all of
// a very long one.
std::string shown_value(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size() && i < 200; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        out += c >= 0x20 && c != 0x7F ? static_cast<char>(c) : '?';
    }
    return value.size() > 200 ? out + "..." : out;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return host_calls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder or an image file: what a diskette may be.
bool is_diskette(const std::string& path) { return is_directory(path) || diskette_image_given(path); }

// A whole decimal number from 0 to max.
bool parse_number(const std::string& text, long max, long* out) {
    if (text.empty() || text.size() > 18) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

// "L=REST": the drive number of L and REST.
bool parse_letter(const std::string& text, int* drive, std::string* rest) {
    if (text.size() < 2 || text[1] != '=') return false;
    char l = ascii_upper(text[0]);
    if (l < 'A' || l > 'Z') return false;
    *drive = l - 'A';
    *rest = text.substr(2);
    return true;
}

// "YYYY-MM-DDTHH:MM:SS" in local time, a real moment of the DOS calendar.
bool parse_clock(const std::string& text, std::time_t* out) {
    const char* pattern = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != std::strlen(pattern)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    auto num = [&](std::size_t at, std::size_t n) { return std::atoi(text.substr(at, n).c_str()); };
    struct tm tm {};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(5, 2) - 1;
    tm.tm_mday = num(8, 2);
    tm.tm_hour = num(11, 2);
    tm.tm_min = num(14, 2);
    tm.tm_sec = num(17, 2);
    tm.tm_isdst = -1;
    if (tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107) return false;
    struct tm check = tm;
    std::time_t t = mktime(&check);
    if (t == static_cast<std::time_t>(-1)) return false;
    // mktime moves 02-30 to 03-02 and a time in a DST gap by an hour.
    if (check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday ||
        check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec)
        return false;
    *out = t;
    return true;
}

// A regular file that can be opened for reading; else false with *why
// the host's reason ("No such file or directory", "Is a directory").
bool is_readable_file(const std::string& path, std::string* why) {
    struct stat st;
    if (host_calls.stat(path.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : host_file_kind(st.st_mode);
        return false;
    }
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    host_calls.close(fd);
    return true;
}

// The diskettes of a --drive value: REST split at ':', unless REST names
// one whole directory or image whose name holds ':'. A value that reads
// both ways is refused, never guessed.
bool drive_parts(const std::string& value, const std::string& rest, std::vector<std::string>* parts,
                 std::string* why) {
    bool all_diskettes = true;
    for (std::size_t start = 0;;) {
        std::size_t end = rest.find(':', start);
        parts->push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (parts->back().empty() || !is_diskette(parts->back())) all_diskettes = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (parts->size() > 1 && is_diskette(rest)) {
        if (all_diskettes) {
            *why = "--drive " + shown_value(value) + ": ambiguous: '" + shown_value(rest) +
                   "' is a directory and also a list of directories (see --help)";
            return false;
        }
        *parts = {rest};
    }
    return true;
}

// One diskette of drive number drive: a directory, or an image (checked
// now, read at the start) on A: or B:.
bool drive_part_ok(const std::string& value, int drive, const std::string& dir, std::string* why) {
    if (!dir.empty() && diskette_image_given(dir)) {
        std::string reason;
        if (drive > 1) {
            *why = "--drive " + shown_value(value) + ": '" + shown_value(dir) +
                   "' is not a directory (a diskette image can only be drive A: or B:)";
            return false;
        }
        if (diskette_image_check(dir, &reason) != 0) {
            *why = "--drive " + shown_value(value) + ": '" + shown_value(dir) + "': " + reason;
            return false;
        }
        return true;
    }
    if (dir.empty() || !is_directory(dir)) {
        *why = "--drive " + shown_value(value) + ": '" + shown_value(dir) +
               "' is not a directory nor a diskette image";
        return false;
    }
    return true;
}

bool take_drive(const std::string& value, HostOptions* opts, std::string* why) {
    int drive;
    std::string rest;
    if (!parse_letter(value, &drive, &rest) || rest.empty()) {
        *why = "--drive: expected L=DIR or L=DIR1:DIR2 with L a letter A to Z, got '" + value + "'";
        return false;
    }
    for (const DriveOption& d : opts->drives) {
        if (d.drive == drive) {
            *why = std::string("--drive: drive ") + static_cast<char>('A' + drive) + ": is given twice";
            return false;
        }
    }
    DriveOption d{drive, {}};
    if (!drive_parts(value, rest, &d.dirs, why)) return false;
    for (const std::string& dir : d.dirs)
        if (!drive_part_ok(value, drive, dir, why)) return false;
    opts->drives.push_back(d);
    return true;
}

bool take_drive_free(const std::string& value, HostOptions* opts, std::string* why) {
    int drive;
    std::string rest;
    long kb;
    if (!parse_letter(value, &drive, &rest) || !parse_number(rest, 2147483647L / 1024, &kb)) {
        *why = "--drive-free: expected L=KB with L a letter A to Z and KB a whole number, got '" + value + "'";
        return false;
    }
    opts->drive_free.emplace_back(drive, kb);
    return true;
}

bool take_dos_memory(const std::string& value, HostOptions* opts, std::string* why) {
    if (!parse_number(value, max_dos_memory, &opts->dos_memory)) {
        *why = "--dos-memory: expected a number of bytes from 0 to 655360, got '" + value + "'";
        return false;
    }
    return true;
}

bool take_clock(const std::string& value, HostOptions* opts, std::string* why) {
    if (!parse_clock(value, &opts->clock)) {
        *why = "--clock: expected a local time YYYY-MM-DDTHH:MM:SS from 1980 to 2107, got '" + value + "'";
        return false;
    }
    opts->clock_frozen = true;
    return true;
}

// Read now, so that a wrong script is a wrong option value.
bool take_keys(const std::string& value, HostOptions* opts, std::string* why) {
    std::string reason;
    if (kbd_read_script(value, &opts->script_keys, &reason) != 0) {
        *why = "--keys: key script '" + shown_value(value) + "': " + reason;
        return false;
    }
    opts->keys_file = value;
    opts->script_read = true;
    return true;
}

// The dump is written from the first key wait on: a place that cannot
// take it is a wrong value now, before anything is drawn.
bool take_screen_dump(const std::string& value, HostOptions* opts, std::string* why) {
    struct stat st;
    if (value.empty() || (host_calls.stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *why = "--screen-dump: '" + shown_value(value) + "' is a directory, not a file";
        return false;
    }
    int fd = host_calls.open(value.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = "--screen-dump: cannot write '" + shown_value(value) + "': " + std::strerror(errno);
        return false;
    }
    host_calls.close(fd);
    opts->screen_dump_file = value;
    return true;
}

bool take_kit_key(const std::string& value, HostOptions* opts, std::string* why) {
    opts->kit_key = parse_kit_key(value.c_str());
    if (opts->kit_key < 0) {
        *why = kit_key_error(value);
        return false;
    }
    return true;
}

bool take_answers(const std::string& value, HostOptions* opts, std::string* why) {
    std::string reason;
    if (!is_readable_file(value, &reason)) {
        *why = "--answers: cannot read the answer file '" + shown_value(value) + "': " + reason;
        return false;
    }
    opts->answers_file = value;
    return true;
}

// A file written only at the end of a run: nothing is made now, but what
// stands there is looked at, so that a device, a FIFO or a link is refused
// before the run, not replaced after it.
bool take_output_file(const char* option, const std::string& value, std::string* out, std::string* why) {
    std::string refused;
    if (host_writable_file(value, &refused) != 0) {
        *why = std::string(option) + ": cannot write '" + shown_value(value) + "' (" + refused + ")";
        return false;
    }
    *out = value;
    return true;
}

bool take_save_answers(const std::string& value, HostOptions* opts, std::string* why) {
    return take_output_file("--save-answers", value, &opts->save_answers_file, why);
}

bool take_log(const std::string& value, HostOptions* opts, std::string* why) {
    return take_output_file("--log", value, &opts->log_file, why);
}

// A day at most: a limit is there so that a run always ends.
bool take_time_limit(const char* option, const std::string& value, HostOptions* opts, std::string* why) {
    if (!parse_number(value, 86400, &opts->program_time_limit) || opts->program_time_limit == 0) {
        *why = std::string(option) + ": expected a number of seconds from 1 to 86400, got '" + shown_value(value) + "'";
        return false;
    }
    return true;
}

bool take_program_time_limit(const std::string& value, HostOptions* opts, std::string* why) {
    return take_time_limit("--program-time-limit", value, opts, why);
}

// Its older name, from when only DOS programs had a limit.
bool take_dos_time_limit(const std::string& value, HostOptions* opts, std::string* why) {
    return take_time_limit("--dos-time-limit", value, opts, why);
}

bool take_plan_format(const std::string& value, HostOptions* opts, std::string* why) {
    if (value != "text" && value != "json") {
        *why = "--plan-format: expected text or json, got '" + shown_value(value) + "'";
        return false;
    }
    opts->plan_json = value == "json";
    return true;
}

// A day at most, and 0 (no wait) as if not given.
bool take_wait_for_drive(const std::string& value, HostOptions* opts, std::string* why) {
    if (!parse_number(value, 86400, &opts->wait_for_drive)) {
        *why = "--wait-for-drive: expected a number of seconds from 0 to 86400, got '" + shown_value(value) + "'";
        return false;
    }
    return true;
}

// A key the run trusts: a minisign public key file, read and checked now,
// so that a mistake in it is a wrong option and not an unsigned kit later.
bool take_trusted_key(const std::string& value, HostOptions* opts, std::string* why) {
    std::string text, error;
    if (host_read_file(value, MINISIGN_FILE_LIMIT, &text, &error) != 0) {
        *why = "--trusted-key: " + error;
        return false;
    }
    TrustedKey key;
    key.file = value;
    if (!minisign_read_public_key(text, &key.key, &error)) {
        *why = "--trusted-key: '" + shown_value(value) + "' is no minisign public key: " + error;
        return false;
    }
    opts->trusted_keys.push_back(key);
    return true;
}

// The installation root an option names: a drive letter, a colon and a
// backslash, then the path, as the target dialog takes it ("C:\ZELVO").
bool take_receipt_root(const char* option, ReceiptUse use, const std::string& value, HostOptions* opts,
                       std::string* why) {
    if (opts->receipt_use != ReceiptUse::none) {
        *why = std::string(option) + ": only one of --verify, --repair and --uninstall is given";
        return false;
    }
    char letter = value.empty() ? '\0' : ascii_upper(value[0]);
    if (value.size() < 3 || letter < 'A' || letter > 'Z' || value[1] != ':' || value[2] != '\\' ||
        value.size() > 80 || value.find_first_of("*?") != std::string::npos) {
        *why = std::string(option) + ": expected an installation root such as C:\\ZELVO, got '" + shown_value(value) +
               "'";
        return false;
    }
    opts->receipt_use = use;
    opts->receipt_root = value;
    return true;
}

bool take_verify(const std::string& value, HostOptions* opts, std::string* why) {
    return take_receipt_root("--verify", ReceiptUse::verify, value, opts, why);
}

bool take_repair(const std::string& value, HostOptions* opts, std::string* why) {
    return take_receipt_root("--repair", ReceiptUse::repair, value, opts, why);
}

bool take_uninstall(const std::string& value, HostOptions* opts, std::string* why) {
    return take_receipt_root("--uninstall", ReceiptUse::uninstall, value, opts, why);
}

// --exit-status asked for what every run does now; old scripts keep it,
// so it sets nothing.
constexpr OptionRow option_table[] = {
    {"drive", Opt::drive, take_drive, nullptr},
    {"drive-free", Opt::drive_free, take_drive_free, nullptr},
    {"dos-memory", Opt::dos_memory, take_dos_memory, nullptr},
    {"clock", Opt::clock, take_clock, nullptr},
    {"keys", Opt::keys, take_keys, nullptr},
    {"screen-dump", Opt::screen_dump, take_screen_dump, nullptr},
    {"kit-key", Opt::kit_key, take_kit_key, nullptr},
    {"answers", Opt::answers, take_answers, nullptr},
    {"save-answers", Opt::save_answers, take_save_answers, nullptr},
    {"exit-status", Opt::exit_status, nullptr, nullptr},
    {"dos-status", Opt::dos_status, nullptr, &HostOptions::dos_status},
    {"quiet", Opt::quiet, nullptr, &HostOptions::quiet},
    {"help", Opt::help, nullptr, nullptr},
    {"version", Opt::version, nullptr, nullptr},
    {"unconfined-programs", Opt::unconfined_programs, nullptr, &HostOptions::unconfined_programs},
    {"program-time-limit", Opt::program_time_limit, take_program_time_limit, nullptr},
    {"dos-time-limit", Opt::dos_time_limit, take_dos_time_limit, nullptr},
    {"log", Opt::log, take_log, nullptr},
    {"dry-run", Opt::dry_run, nullptr, &HostOptions::dry_run},
    {"plan-format", Opt::plan_format, take_plan_format, nullptr},
    {"wait-for-drive", Opt::wait_for_drive, take_wait_for_drive, nullptr},
    {"recover", Opt::recover, nullptr, &HostOptions::recover},
    {"trusted-key", Opt::trusted_key, take_trusted_key, nullptr},
    {"require-signature", Opt::require_signature, nullptr, &HostOptions::require_signature},
    {"verify", Opt::verify, take_verify, nullptr},
    {"repair", Opt::repair, take_repair, nullptr},
    {"uninstall", Opt::uninstall, take_uninstall, nullptr},
    {"receipt-from-drive", Opt::receipt_from_drive, nullptr, &HostOptions::receipt_from_drive},
};
static_assert(std::size(option_table) == static_cast<std::size_t>(Opt::count), "one row for each Opt");

// The rows in the order of Opt, so that no option has two rows and none is
// left without one.
constexpr bool rows_in_option_order() {
    for (std::size_t i = 0; i < std::size(option_table); ++i)
        if (option_table[i].opt != static_cast<Opt>(i)) return false;
    return true;
}
static_assert(rows_in_option_order(), "option_table lists the options in the order of Opt");

}  // namespace

const OptionRow* host_option_row(const std::string& name) {
    for (const OptionRow& r : option_table)
        if (name == r.name) return &r;
    return nullptr;
}
