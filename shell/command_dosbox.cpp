// A DOS program run in DOSBox, headless: no window (SDL's dummy video
// driver), no sound, its settings from a file of our own, never the
// user's. The program's directory is mounted as the drive and directory it
// expects; a second drive holds what DOSBox needs and gives back: the
// batch file, the settings, the program's output and its exit code.
// DOSBox's shell takes "PROG < FILE > OUT" (a single "<"), and DOSBox
// itself always ends with 0, so the batch file writes the exit code with
// IF ERRORLEVEL (a redirection on an IF line is made even when the IF is
// false, so each code has its own label). DOSBox's own messages go
// nowhere; only the program's output reaches the log. Where the program
// runs (sandbox or not) is command_program.cpp's.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "shell/command_internal.h"

namespace {

const char* const kBinaries[] = {"/usr/bin/dosbox", "/usr/games/dosbox"};
constexpr const char* kBatch = "RUN.BAT";
constexpr const char* kSettings = "DOSBOX.CON";
constexpr const char* kOutput = "OUT.TXT";
constexpr const char* kExitCode = "RC.TXT";

// Everything DOSBox would use besides the screen stays off: sound cards,
// MIDI, joystick, serial ports, network, a keyboard layout to load.
const char kSettingsText[] =
    "[sdl]\nfullscreen=false\noutput=surface\nusescancodes=false\n"
    "[render]\nframeskip=0\naspect=false\n"
    "[cpu]\ncore=auto\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\noplmode=none\n"
    "[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
    "[ipx]\nipx=false\n"
    "[autoexec]\n";

bool write_file(int dir_fd, const char* name, const std::string& text) {
    int fd = host_calls.openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = dos_write_all(fd, text.data(), text.size()) == text.size();
    if (host_calls.close(fd) != 0) ok = false;
    return ok;
}

// Hands each block of the regular file `name` that DOSBox wrote to
// `take`, until it returns false; nothing when there is no such file.
template <typename Take>
void read_blocks(int dir_fd, const char* name, Take take) {
    int fd = host_calls.openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat st;
    if (host_calls.fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::vector<char> block(65536);
        for (;;) {
            ssize_t n = host_calls.read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !take(block.data(), static_cast<std::size_t>(n))) break;
        }
    }
    host_calls.close(fd);
}

// The whole of a small file DOSBox wrote, "" when there is none.
std::string read_file(int dir_fd, const char* name, std::size_t limit) {
    std::string text;
    read_blocks(dir_fd, name, [&](const char* block, std::size_t n) {
        text.append(block, n);
        return text.size() < limit;
    });
    return text;
}

}  // namespace

std::string command_dosbox_binary() {
    for (const char* path : kBinaries) {
        struct stat st;
        if (host_calls.stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return path;
    }
    return "";
}

int command_dosbox_prepare(const DosboxPlace& p, const std::string& program, const std::string& input,
                           std::vector<std::string>* args) {
    char back = p.drive == 'Y' ? 'X' : 'Y';  // the drive DOSBox's own files are on
    std::string batch = "@ECHO OFF\r\n" + program + " < " + input + " > " + back + ":\\" + kOutput + "\r\n";
    for (int code = 255; code >= 1; --code)
        batch += "IF ERRORLEVEL " + std::to_string(code) + " GOTO E" + std::to_string(code) + "\r\n";
    batch += std::string("ECHO 0>") + back + ":\\" + kExitCode + "\r\nGOTO END\r\n";
    for (int code = 255; code >= 1; --code)
        batch += ":E" + std::to_string(code) + "\r\nECHO " + std::to_string(code) + ">" + back + ":\\" + kExitCode +
                 "\r\nGOTO END\r\n";
    batch += ":END\r\n";
    if (!write_file(p.ctl_fd, kBatch, batch) || !write_file(p.ctl_fd, kSettings, kSettingsText)) return -1;
    std::string letter(1, p.drive);
    // "-exit" does nothing after "-c": the last command ends DOSBox.
    *args = {"dosbox", "-conf", p.ctl_at + "/" + kSettings,
             "-c", "mount " + letter + " \"" + p.drive_at + "\"",
             "-c", std::string("mount ") + back + " \"" + p.ctl_at + "\"",
             "-c", letter + ":",
             "-c", "cd \\" + p.dos_dir,
             "-c", std::string("call ") + back + ":\\" + kBatch,
             "-c", "exit"};
    return 0;
}

int command_dosbox_result(int ctl_fd, const std::string& program) {
    // What the program printed goes to the log as it stands, and as far,
    // as a host program's output does.
    read_blocks(ctl_fd, kOutput, [](const char* block, std::size_t n) {
        command_output_take(block, n);
        return true;
    });
    std::string code = read_file(ctl_fd, kExitCode, 64);
    int result = 0;
    std::size_t digits = 0;
    while (digits < code.size() && code[digits] >= '0' && code[digits] <= '9' && digits < 3)
        result = result * 10 + (code[digits++] - '0');
    if (digits == 0) {
        command_log("%s: the DOS emulator gave no exit code: the program did not run", program.c_str());
        return -1;
    }
    return result;
}
