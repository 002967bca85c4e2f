// The installer's own command line: the host options of "start" taken off
// the front of argv before the installer sees its DOS command line, each
// checked so that a mistake gives one clear line before anything is drawn,
// and the text of --help and --version. The record they fill, and laying
// it out on the DOS layer, are run/host_options.h's.
#include "cli/host_options_parse.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/diskette_images.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/self_name.h"
#include "kit/kit_key.h"
#include "run/host_options.h"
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

// A regular file that can be opened for reading.
bool is_readable_file(const std::string& path) {
    struct stat st;
    int fd = host_calls.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                 ? host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0)
                 : -1;
    if (fd >= 0) host_calls.close(fd);
    return fd >= 0;
}

enum class Opt {
    drive, drive_free, dos_memory, clock, keys, screen_dump, kit_key, answers, save_answers,
    exit_status, dos_status, quiet, help, version, unconfined_programs, dos_time_limit, log, dry_run,
    plan_format,
    count  // the number of options
};

struct OptionRow {
    const char* name;
    Opt opt;
    bool takes_value;
};

constexpr OptionRow option_table[] = {
    {"drive", Opt::drive, true},         {"drive-free", Opt::drive_free, true},
    {"dos-memory", Opt::dos_memory, true}, {"clock", Opt::clock, true},
    {"keys", Opt::keys, true},           {"screen-dump", Opt::screen_dump, true},
    {"kit-key", Opt::kit_key, true},     {"answers", Opt::answers, true},
    {"save-answers", Opt::save_answers, true}, {"exit-status", Opt::exit_status, false},
    {"dos-status", Opt::dos_status, false}, {"quiet", Opt::quiet, false},
    {"help", Opt::help, false},          {"version", Opt::version, false},
    {"unconfined-programs", Opt::unconfined_programs, false}, {"dos-time-limit", Opt::dos_time_limit, true},
    {"log", Opt::log, true},
    {"dry-run", Opt::dry_run, false},   {"plan-format", Opt::plan_format, true},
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

bool plan_format_given = false;

// Takes one option's value into opts; false with *why set.
bool take_value(Opt opt, const std::string& value, HostOptions* opts, std::string* why) {
    int drive;
    std::string rest;
    switch (opt) {
    case Opt::drive: {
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
        std::vector<std::string> parts;
        bool all_diskettes = true;
        for (std::size_t start = 0;;) {
            std::size_t end = rest.find(':', start);
            parts.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (parts.back().empty() || !is_diskette(parts.back())) all_diskettes = false;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // A directory (or image) whose name holds ':' is one diskette when
        // it exists whole; a value that reads both ways is refused, never
        // guessed.
        if (parts.size() > 1 && is_diskette(rest)) {
            if (all_diskettes) {
                *why = "--drive " + shown_value(value) + ": ambiguous: '" + shown_value(rest) +
                       "' is a directory and also a list of directories (see --help)";
                return false;
            }
            parts = {rest};
        }
        for (const std::string& dir : parts) {
            if (!dir.empty() && diskette_image_given(dir)) {
                // An image is a diskette: checked now, read at the start.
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
                continue;
            }
            if (dir.empty() || !is_directory(dir)) {
                *why = "--drive " + shown_value(value) + ": '" + shown_value(dir) +
                       "' is not a directory nor a diskette image";
                return false;
            }
        }
        d.dirs = parts;
        opts->drives.push_back(d);
        return true;
    }
    case Opt::drive_free: {
        long kb;
        if (!parse_letter(value, &drive, &rest) || !parse_number(rest, 2147483647L / 1024, &kb)) {
            *why = "--drive-free: expected L=KB with L a letter A to Z and KB a whole number, got '" + value + "'";
            return false;
        }
        opts->drive_free.emplace_back(drive, kb);
        return true;
    }
    case Opt::dos_memory:
        if (!parse_number(value, max_dos_memory, &opts->dos_memory)) {
            *why = "--dos-memory: expected a number of bytes from 0 to 655360, got '" + value + "'";
            return false;
        }
        return true;
    case Opt::clock:
        if (!parse_clock(value, &opts->clock)) {
            *why = "--clock: expected a local time YYYY-MM-DDTHH:MM:SS from 1980 to 2107, got '" + value + "'";
            return false;
        }
        opts->clock_frozen = true;
        return true;
    case Opt::keys: {
        // Read now, so that a wrong script is a wrong option value.
        std::string reason;
        if (kbd_read_script(value, &opts->script_keys, &reason) != 0) {
            *why = "--keys: key script '" + shown_value(value) + "': " + reason;
            return false;
        }
        opts->keys_file = value;
        opts->script_read = true;
        return true;
    }
    case Opt::screen_dump: {
        // The dump is written from the first key wait on: a place that
        // cannot take it is a wrong value now, before anything is drawn.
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
    case Opt::answers:
        if (!is_readable_file(value)) {
            *why = "--answers: cannot read the answer file '" + shown_value(value) + "'";
            return false;
        }
        opts->answers_file = value;
        return true;
    case Opt::save_answers: {
        // Written only at the end of a run that installed: nothing is made
        // now, but what stands there is looked at, so that a device, a FIFO
        // or a link is refused before the run, not replaced after it.
        std::string refused;
        if (host_writable_file(value, &refused) != 0) {
            *why = "--save-answers: cannot write '" + shown_value(value) + "' (" + refused + ")";
            return false;
        }
        opts->save_answers_file = value;
        return true;
    }
    case Opt::dos_time_limit:
        // A day at most: a limit is there so that a run always ends.
        if (!parse_number(value, 86400, &opts->dos_time_limit) || opts->dos_time_limit == 0) {
            *why = "--dos-time-limit: expected a number of seconds from 1 to 86400, got '" + value + "'";
            return false;
        }
        return true;
    case Opt::plan_format:
        if (value != "text" && value != "json") {
            *why = "--plan-format: expected text or json, got '" + shown_value(value) + "'";
            return false;
        }
        opts->plan_json = value == "json";
        plan_format_given = true;
        return true;
    case Opt::log: {
        // Kept after the run, so checked as --save-answers is.
        std::string refused;
        if (host_writable_file(value, &refused) != 0) {
            *why = "--log: cannot write '" + shown_value(value) + "' (" + refused + ")";
            return false;
        }
        opts->log_file = value;
        return true;
    }
    case Opt::kit_key:
        opts->kit_key = parse_kit_key(value.c_str());
        if (opts->kit_key < 0) {
            *why = kit_key_error(value);
            return false;
        }
        return true;
    default:
        return true;
    }
}

}  // namespace

HostParseResult host_options_parse(int* argc, char*** argv, std::string* error) {
    plan_format_given = false;
    char** av = *argv;
    const std::string& prog = self_name();
    HostOptions opts;
    int i = 1;
    while (i < *argc) {
        std::string arg = av[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // The two short forms everyone tries first; a DOS argument that
        // reads so comes after "--".
        if (arg == "-h") arg = "--help";
        if (arg == "-V") arg = "--version";
        if (arg.compare(0, 2, "--") != 0) break;
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionRow* row = nullptr;
        for (const OptionRow& r : option_table)
            if (name == r.name) row = &r;
        if (!row) {
            *error = prog + ": unknown option --" + name + " (see " + prog + " --help)";
            return HOST_PARSE_ERROR;
        }
        ++i;
        if (!row->takes_value) {
            if (eq != std::string::npos) {
                *error = prog + ": --" + name + " takes no value";
                return HOST_PARSE_ERROR;
            }
            if (row->opt == Opt::quiet) opts.quiet = true;
            // --exit-status asked for what every run does now; old scripts keep it.
            if (row->opt == Opt::dos_status) opts.dos_status = true;
            if (row->opt == Opt::unconfined_programs) opts.unconfined_programs = true;
            if (row->opt == Opt::dry_run) opts.dry_run = true;
            if (row->opt == Opt::help) {
                std::fputs(host_options_help(prog.c_str()).c_str(), stdout);
                std::fflush(stdout);
                return HOST_PARSE_EXIT_0;
            }
            if (row->opt == Opt::version) {
                std::fputs(host_options_version().c_str(), stdout);
                std::fflush(stdout);
                return HOST_PARSE_EXIT_0;
            }
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i < *argc) {
            value = av[i++];
        } else {
            *error = prog + ": --" + name + " needs a value (see " + prog + " --help)";
            return HOST_PARSE_ERROR;
        }
        std::string why;
        if (!take_value(row->opt, value, &opts, &why)) {
            *error = prog + ": " + why;
            return HOST_PARSE_ERROR;
        }
    }
    if (plan_format_given && !opts.dry_run) {
        *error = prog + ": --plan-format is the form of a dry run's plan: give --dry-run too";
        return HOST_PARSE_ERROR;
    }
    // An unattended run has no keyboard to take a key script's keys.
    if (!opts.answers_file.empty() && !opts.keys_file.empty()) {
        *error = prog + ": --answers and --keys exclude each other: an unattended run takes no keys";
        return HOST_PARSE_ERROR;
    }
    // An unattended run's status is how its caller learns the outcome.
    if (!opts.answers_file.empty() && opts.dos_status) {
        *error = prog + ": --answers and --dos-status exclude each other: an unattended run's status says how "
                        "it ended";
        return HOST_PARSE_ERROR;
    }
    // The installer's command line: argument 0, then what follows the options.
    int out = 1;
    for (int k = i; k < *argc; ++k) av[out++] = av[k];
    av[out] = nullptr;
    *argc = out;
    host_options = opts;
    return HOST_PARSE_RUN;
}

std::string host_options_help(const char* program) {
    std::string p = program && *program ? program : "start";
    char key[8];
    std::snprintf(key, sizeof key, "0x%02X", KIT_KEY_DEFAULT);
    return "Usage: " + p + " [HOST OPTION]... [--] [DISTRIBUTION-DIRECTORY]\n"
           "Runs the installer of the ZELVO accounting package as on DOS. Its DOS drives\n"
           "are host directories:\n"
           "\n"
           "  --drive L=DIR         drive L: is the host directory DIR; repeat for more\n"
           "                        drives\n"
           "  --drive A=D1:D2:D3    drive A: is a diskette changer: D1 is in the drive at\n"
           "                        the start; a key at a diskette prompt puts in the\n"
           "                        one that holds the file, F4 the next one (after the\n"
           "                        last, the first); a directory whose name holds ':' is\n"
           "                        one diskette when it exists whole (a value that reads\n"
           "                        both ways is refused: use a link without ':' to it)\n"
           "  --drive A=D1.IMG:D2.IMG\n"
           "                        images of FAT diskettes (360 KB to 2.88 MB) as\n"
           "                        diskettes, read through mtools, never written\n"
           "  --drive-free L=KB     drive L: shows at most KB kilobytes free (try a small\n"
           "                        disk)\n"
           "  --dos-memory BYTES    the largest free block of DOS memory (default 589824,\n"
           "                        at most 655360)\n"
           "  --clock YYYY-MM-DDTHH:MM:SS\n"
           "                        date, time and timer ticks stand still at this local\n"
           "                        time, so that file dates and screen dumps repeat\n"
           "  --kit-key KEY         the kit's one-byte scrambling key: 0x5A, 0x005A or 90\n"
           "                        (default " + key + ")\n"
           "  --keys FILE           no terminal: the keys come from the key script FILE\n"
           "  --screen-dump FILE    append the screen to FILE at every key wait\n"
           "  --quiet               no speaker and no bell (and no progress lines)\n"
           "  --answers FILE        unattended: no screen, no keyboard; every question\n"
           "                        takes its answer from FILE, one progress line per\n"
           "                        step goes to standard error, and the exit status says\n"
           "                        how the run ended\n"
           "  --save-answers FILE   after a run that installed, write the answer file\n"
           "                        that repeats it\n"
           "  --log FILE            add a support log of the run to FILE (UTF-8, kept\n"
           "                        after any end): drives, kit, answers, files written,\n"
           "                        reports, the end and its status\n"
           "  --dos-status          exit 0 after a message box or the user ended the run,\n"
           "                        as on DOS (--exit-status, now the default, is taken)\n"
           "  --dos-time-limit SECONDS\n"
           "                        a DOS program of the kit still running after this\n"
           "                        long is stopped and its archive counts as not\n"
           "                        unpacked (default 600)\n"
           "  --unconfined-programs run the kit's programs without the sandbox, also where\n"
           "                        none can be made (no bubblewrap, no user namespaces):\n"
           "                        only for a kit you trust\n"
           "  --dry-run             ask as usual, do all but change a drive, and print the\n"
           "                        plan of what the installation would do; its status\n"
           "  --plan-format FORMAT  the plan as text (the default) or json (one document)\n"
           "  -h, --help            this text\n"
           "  -V, --version         the version\n"
           "\n"
           "An answer file is UTF-8 text of \"key = value\" lines; lines starting with #\n"
           "are comments. Keys: variant (a variant's title or control file name), target\n"
           "(C:\\ZELVO), network (yes/no), station (server/workstation, with\n"
           "network = yes), keep-previous (yes/no), keep-in (with keep-previous = yes),\n"
           "update-forms and update-inventory (yes/no). With a diskette changer, an\n"
           "unattended run puts in the diskette that holds the file it asks for.\n"
           "\n"
           "Exit status:\n"
           "  0  installed\n"
           "  1  wrong call of the installer, or a terminal smaller than 80x25\n"
           "  2  wrong host option, or --dry-run where no overlay can be made\n"
           "  3  the key script ran out, or the screen dump could not be written\n"
           "  4  ended by a message: its code and text on standard error, the log kept\n"
           "  5  refused by a fault of the answer file, before anything was written\n"
           "  6  left by the user (Esc or F10 in a dialog or a question)\n"
           "  7  --dry-run cannot plan it: a file to change belongs to another user\n"
           "  a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the run in order, and\n"
           "     then the program by that signal\n"
           "With --dos-status, 4 and 6 become 0; the log and the line still say why.\n"
           "\n"
           "Without any --drive, A: is the current directory (where the kit's diskette\n"
           "lies), with its numbered siblings (DISK2, DISK3... beside DISK1) as a\n"
           "changer, and C: is $HOME/dos/c, which must exist: it is never created. With\n"
           "--drive, only the drives given exist. DOS starts in the current directory\n"
           "when it lies inside a drive, else at the root of the first drive in letter\n"
           "order. DOS names are found without regard to case; new names are made in\n"
           "upper case; host names that are no 8.3 names are not seen. A DOS name is code\n"
           "page 866; on the host it is kept in UTF-8, so a Cyrillic name reads right in\n"
           "a host listing.\n"
           "\n"
           "A kit's self-extracting archive that is a program runs in a sandbox\n"
           "(bubblewrap): it sees only its own file and its answers, in a directory of its\n"
           "own, and nothing else of the host but the system's programs; no network, no\n"
           "other processes. A DOS program runs in DOSBox inside it. What it made is then\n"
           "moved into the directory being installed as DOS files. Where no sandbox can be\n"
           "made, such an archive is not run and counts as not unpacked, unless\n"
           "--unconfined-programs is given.\n"
           "\n"
           "Host options end at \"--\" or at the first argument that does not start with\n"
           "\"--\" (or is -h or -V); the rest is the installer's own command line.\n"
           "\n"
           "Examples:\n"
           "  mkdir -p ~/dos/c; cd kit/disk1; " + p + "\n"
           "      A: is kit/disk1, C: is ~/dos/c\n"
           "  " + p + " --drive A=kit/disk1:kit/disk2 --drive C=/srv/c\n"
           "      two diskettes in A: (F4 changes them), C: elsewhere\n"
           "  " + p + " --drive A=kit/disk1 --drive C=/srv/c --clock 2024-03-15T09:00:00\n"
           "      one diskette, and date and time stand still\n"
           "  " + p + " --drive A=kit/DISK1:kit/DISK2 --drive C=/srv/c --answers site.ans\n"
           "      the installation without anyone at the keyboard, answered from site.ans\n";
}

std::string host_options_version() { return self_version_text(); }
