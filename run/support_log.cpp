// The support log: its file, opened once for appending so that each line
// is one write that lands whole, and the lines of each kind of event. The
// events come from where they happen: the DOS layer's notes of changes
// and the lines on standard error through their hooks, the rest from the
// run's order, its answers, its reports and its ends.
#include "run/support_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/host_identity.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "term/keyboard.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

// Writes the run's events as time-stamped lines to one append-only file whose state lives in the
// single object below. support_log_open must come first: it opens the file, starts the run's clock
// and installs the two hooks through which file changes and standard error lines arrive. The other
// events are turned into text by a function of their own, and the text goes out through
// support_log_line. While the descriptor is -1 nothing is written, so callers need not ask whether
// a log was requested. support_log_end adds the closing line once, and support_log_close drops the
// descriptor and the hooks.
struct SupportLog {
    int fd = -1;
    uint64_t started_ms = 0;
    bool ended = false;
    bool exit_hook = false;
};
SupportLog support;

// "2026-12-21 10:30:00.125 +0100": the host's own time, which --clock does
// not freeze, so that support sees when the run really was, with its
// offset from UTC, so that logs of machines in other zones line up.
std::string now_text() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    struct tm tm {};
    localtime_r(&t, &tm);
    char date[40], zone[16];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%s.%03ld %s", date, ms, zone);
    return text;
}

// A host string (a path, an argument) as the log records it: printable
// UTF-8 as it is, a backslash as \\, every other byte as \xNN; nothing
// cut. A newline in a folder's name cannot make a line of its own.
std::string host_text(const std::string& s) { return utf8_escaped(s, true); }

// DOS-side text is CP866 and the log is UTF-8, so such strings pass through here first. A null
// pointer becomes an empty string, which lets note_change convert both paths of a note without
// looking at its kind.
std::string utf8(const char* cp866) { return cp866_to_utf8(cp866 != nullptr ? cp866 : ""); }

std::string size_text(long long size) { return size == 1 ? "1 byte" : std::to_string(size) + " bytes"; }

// Installed as dos_note_hook while the log is open. `to` is used by the rename and replace notes
// alone.
void note_change(const DosNote& note) {
    std::string path = utf8(note.path), to = utf8(note.to);
    switch (note.kind) {
        case DOS_NOTE_FILE_MADE: support_log_line("made file " + path + ", " + size_text(note.size)); break;
        case DOS_NOTE_FILE_REWRITTEN: support_log_line("rewrote file " + path + ", " + size_text(note.size)); break;
        case DOS_NOTE_FILE_REMOVED: support_log_line("removed file " + path + ", " + size_text(note.size)); break;
        case DOS_NOTE_DIR_MADE: support_log_line("made directory " + path); break;
        case DOS_NOTE_DIR_REMOVED: support_log_line("removed directory " + path); break;
        case DOS_NOTE_RENAMED:
            // A negative size means that there is no size to tell, so the line ends after the new
            // name; a size of 0 is still written, as "0 bytes".
            support_log_line("renamed " + path + " to " + to + (note.size >= 0 ? ", " + size_text(note.size) : ""));
            break;
        case DOS_NOTE_REPLACED:
            support_log_line("put " + path + " in the place of " + to + ", " + size_text(note.size));
            break;
    }
}

void note_said(const std::string& line) { support_log_line("said: " + line); }

// What a status means, as the status table says it.
const char* status_meaning(int status) {
    switch (status) {
        case 0: return "installed";
        case 1: return "a wrong call of the installer, or a terminal it cannot draw on";
        case 2: return "a wrong host option";
        case 3: return "the key script ran out, or the screen dump could not be written";
        case 4: return "ended by a message box";
        case 5: return "refused by a fault of its answer file";
        case 6: return "left by the user";
        case 8: return "its output could not be written";
        case 9: return "the kit was refused by its signature";
        case 12: return "a drive another installation holds";
        default: return "ended";
    }
}

// Time since support_log_open on the DOS layer's elapsed clock, not on the wall clock of the line
// stamps. The rest is padded to three digits: 61005 ms gives "61.005 s", where an unpadded 5 would
// read as half a second.
std::string took() {
    uint64_t ms = dos_elapsed_ms() - support.started_ms;
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// The only exits that pass no end of the run are the key script's and the
// screen dump's, both with status 3.
void end_at_exit() {
    // An end that wrote its own line has set `ended`, and a closed log has no descriptor; in both
    // cases nothing is added at exit.
    if (support.fd >= 0 && !support.ended) support_log_end(3);
}

// Keys without a name here are given as four hexadecimal digits, so that an unexpected one can
// still be identified from the log.
std::string key_name(uint16_t key) {
    switch (key) {
        case 0: return "no key";
        case KEY_ENTER: return "Enter";
        case KEY_ESC: return "Esc";
        case KEY_F10: return "F10";
        case KEY_SPACE: return "Space";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "key 0x%04x", key);
            return text;
        }
    }
}

}  // namespace

int support_log_open(const std::vector<std::string>& command_line, std::string* error) {
    support_log_close();
    const std::string& path = host_options.log_file;
    if (path.empty()) return 0;
    std::string why;
    // Checked again now: what was there at the option's check may have
    // changed. Never through a link, never blocking on a FIFO.
    int fd = host_writable_file(path, &why) == 0
                 ? host_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)
                 : -1;
    struct stat st;
    if (fd >= 0 && (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        why = "is not a regular file";
        host_calls.close(fd);
        fd = -1;
    } else if (fd < 0 && why.empty()) {
        why = std::strerror(errno);
    }
    if (fd < 0) {
        *error = self_name() + ": --log: cannot write '" + path + "' (" + why + ")";
        return -1;
    }
    support = SupportLog{fd, dos_elapsed_ms(), false, support.exit_hook};
    if (!support.exit_hook) {
        std::atexit(end_at_exit);
        support.exit_hook = true;
    }
    dos_note_hook = note_change;
    host_error_line_hook = note_said;
    support_log_line(self_name() + " " + ZEL_VERSION + ": the run begins (process " + std::to_string(getpid()) +
                     ") on host " + host_text(host_machine_name()) + " as user " + host_text(host_user_text()));
    std::string command = "command line:";
    for (const std::string& arg : command_line) command += " " + host_text(arg);
    support_log_line(command);
    return 0;
}

bool support_log_open_now() { return support.fd >= 0; }

void support_log_line(const std::string& text) {
    if (support.fd < 0) return;
    // One line is one event, in UTF-8, whatever the text held.
    std::string line = now_text() + "  " + utf8_escaped(text) + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = host_calls.write(support.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk: the run goes on without it
        done += static_cast<std::size_t>(n);
    }
}

void support_log_drives() {
    if (support.fd < 0) return;
    for (int d = 0; d < 26; ++d) {
        std::vector<std::string> dirs = dos_drive_dirs(d);
        if (dirs.empty()) continue;
        const std::vector<std::string>* given = nullptr;
        for (const DriveOption& o : host_options.drives)
            if (o.drive == d) given = &o.dirs;
        std::string letter = std::string(1, static_cast<char>('A' + d)) + ":";
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            std::string line = "drive " + letter;
            if (dirs.size() > 1)
                line += " diskette " + std::to_string(i + 1) + " of " + std::to_string(dirs.size()) + ":";
            line += " " + host_text(dirs[i]);
            if (given == nullptr)
                line += " (no --drive given: the default)";
            else if (i < given->size() && (*given)[i] != dirs[i])
                line += " (given as " + host_text((*given)[i]) + ")";
            support_log_line(line);
        }
    }
}

void support_log_kit(const char* control_name, const char* title) {
    if (support.fd < 0) return;
    // Preset to the root, so that the buffer holds a valid string even if the call below leaves it
    // untouched.
    char dir[80] = "\\";
    dos_getcwd(dos_get_drive(), dir, sizeof dir);
    support_log_line("kit: control file " + utf8(control_name) + " in " +
                     std::string(1, static_cast<char>('A' + dos_get_drive())) + ":" + utf8(dir) + ", title '" +
                     utf8(title) + "'");
}

void support_log_answer(AnswerKey key, const Answer& answer) {
    if (support.fd < 0) return;
    // The answer as the answer file would give it.
    AnswerSet one;
    // The caller's answer is copied, and `given` is set on the copy, so the original stays as it
    // was.
    one.answers[key] = answer;
    one.answers[key].given = true;
    std::string text = answer_file_format(one);
    // The formatted text may have other lines before the answer, so the last line is cut out. The
    // search starts at the second last character to step over the final newline: in "a\nb\n" it
    // starts at index 2, finds the newline at 1, and leaves "b\n", whose end is trimmed below.
    std::size_t start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    support_log_line("answer: " + line);
}

void support_log_box_shown(const std::string& line) {
    if (support.fd < 0) return;
    std::size_t at = line.find("message 0x");
    support_log_line("box shown: " + (at == std::string::npos ? line : line.substr(at)));
}

void support_log_report(const std::string& line, uint16_t key) {
    if (support.fd < 0) return;
    // The line without the program's name in front.
    std::size_t at = line.find("message 0x");
    // Unattended, nobody answers: a notice goes on, any other box ends the run.
    std::string answer = host_options.answers_file.empty() ? "answered with " + key_name(key)
                         : key == 0                          ? "a notice, the unattended run goes on"
                                                             : "unattended, so it ends the run";
    // If the marker is not found, the whole line is kept rather than lost.
    support_log_line((at == std::string::npos ? line : line.substr(at)) + "; " + answer);
}

void support_log_config_line(const char* file, const std::string& old_line, const std::string& new_line) {
    if (support.fd < 0) return;
    std::string full;
    // If the full path cannot be formed, the name is logged as the caller gave it.
    std::string name = utf8(dos_full_path(file, &full) == 0 ? full.c_str() : file);
    // An empty old line is taken to mean an addition, so there is no separate flag for it.
    if (old_line.empty())
        support_log_line(name + ": line added: " + utf8(new_line.c_str()));
    else
        support_log_line(name + ": line '" + utf8(old_line.c_str()) + "' became '" + utf8(new_line.c_str()) + "'");
}

void support_log_rolled_back(const std::string& what) { support_log_line("rolled back: " + what); }

void support_log_end(int status, int signal) {
    if (support.fd < 0 || support.ended) return;
    support.ended = true;
    if (signal != 0) {
        const char* abbrev = sigabbrev_np(signal);
        support_log_line(std::string("the run ended by signal ") + (abbrev ? std::string("SIG") + abbrev : "") + " (" +
                         std::to_string(signal) + ", " + strsignal(signal) + ") after " + took());
    }
    else
        support_log_line("the run ended with exit status " + std::to_string(status) + " (" + status_meaning(status) +
                         ") after " + took());
}

// May be called when no log is open. exit_hook is left as it is, because end_at_exit stays
// registered and does nothing without a descriptor.
void support_log_close() {
    if (support.fd >= 0) host_calls.close(support.fd);
    support.fd = -1;
    support.ended = false;
    // Each hook is cleared just if it still points here, so one that other code has installed
    // since is left in place.
    if (dos_note_hook == note_change) dos_note_hook = nullptr;
    if (host_error_line_hook == note_said) host_error_line_hook = nullptr;
}
