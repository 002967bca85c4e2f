// "PROG< FILE": PROG is looked up from the DOS current directory. An
// archive the in-process extractor reads is extracted by it, the first
// letter of FILE answering every "replace?" question. A host executable
// (ELF, or a script starting with "#!") and a DOS program (a file starting
// with "MZ" that is no such archive) are started: each in a scratch
// directory of its own holding only a copy of itself and of FILE, inside
// the sandbox (a DOS program in DOSBox there), with FILE as standard input
// and the log as standard output. Once it and everything it started are
// gone, what it made is moved into the current directory, the answer
// letter deciding about files that are there. Where no sandbox can be
// made the program is not started, unless the user trusts the kit
// (--unconfined-programs): it then runs without one, its writes confined
// by Landlock where the kernel offers it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/long_work.h"
#include "host/sandbox.h"
#include "host/self_name.h"
#include "shell/command.h"
#include "shell/command_internal.h"
#include "text/cp866.h"

namespace {

// The waits between looks at a running program: short at first, as most
// self-extractors are done in a few milliseconds, then at most this.
constexpr long kFirstSliceNs = 1000 * 1000;
constexpr long kWaitSliceNs = 20 * 1000 * 1000;
// Inside the sandbox: drive L's directories below /dos/L, DOSBox's own
// files in /dosbox.
constexpr const char* kDrivesInside = "/dos/";
constexpr const char* kDosboxInside = "/dosbox";

struct Refusal {
    CommandRefusal why = COMMAND_NOT_REFUSED;
    std::string line;  // for standard error, kept for the end of the run
};
Refusal refusal;

CommandSetup setup;

enum class Kind { host, dos };

// The first bytes of a file, the file position back at its start.
std::string head_bytes(int fd, std::size_t n) {
    std::string s(n, '\0');
    ssize_t got;
    do got = host_calls.read(fd, s.data(), n);
    while (got < 0 && errno == EINTR);
    s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    host_calls.lseek(fd, 0, SEEK_SET);
    return s;
}

bool is_host_executable(const std::string& head) {
    return head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0;
}

long monotonic_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Ends the program and what it started: the sandbox's first process takes
// every other with it; unconfined, its process group goes.
void stop(pid_t pid) {
    host_calls.kill(-pid, SIGKILL);
    host_calls.kill(pid, SIGKILL);
    int status;
    while (host_calls.wait_pid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the program, looking at the installer's signals between short
// sleeps (a signal that came just before a blocking wait would be missed):
// one stops the program, and the caller then ends the run. A program still
// running after `limit_s` seconds (0: no limit) is stopped. The command's
// result.
int wait_for(pid_t pid, const std::string& program, long limit_s) {
    long deadline = limit_s > 0 ? monotonic_ms() + limit_s * 1000 : 0;
    long slice = kFirstSliceNs;
    int status = 0;
    for (;;) {
        pid_t r = host_calls.wait_pid(pid, &status, WNOHANG);
        if (r == pid) {
            // What it started and left running goes with it. The group's
            // id stays taken while a member lives, so this reaches nothing
            // else.
            host_calls.kill(-pid, SIGKILL);
            break;
        }
        if (r < 0 && errno != EINTR) {
            dos_fail_host(errno);
            command_log("%s: lost track of the program", program.c_str());
            return 1;
        }
        // The run shows that it lives while it waits; a signal stops the program.
        if (!long_work_tick({LONG_WORK_PROGRAM, program.c_str(), 0, 0})) {
            stop(pid);
            command_log("%s stopped: the installation is ending", program.c_str());
            return 128 + SIGKILL;
        }
        if (deadline && monotonic_ms() >= deadline) {
            stop(pid);
            command_log("%s stopped: still running after %ld seconds", program.c_str(), limit_s);
            return 128 + SIGKILL;
        }
        struct timespec pause = {0, slice};
        nanosleep(&pause, nullptr);
        slice = std::min(2 * slice, kWaitSliceNs);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    command_log("%s ended by signal %d", program.c_str(), sig);
    return 128 + sig;
}

// The last name of a DOS path, as DOS shows it.
std::string dos_leaf(const std::string& path) {
    std::string full;
    if (dos_full_path(path.c_str(), &full) != 0) return path;
    return full.substr(full.rfind('\\') + 1);
}

// The current DOS directory of the current drive as host names below its
// root ("ZELVO/BASE"), and as DOS shows it ("ZELVO\BASE"); "" at the root.
void current_dir(std::string* host, std::string* dos) {
    char cwd[256] = "\\";
    dos_getcwd(dos_get_drive(), cwd, sizeof cwd);
    *dos = cwd + 1;
    host->clear();
    std::string name;
    for (const char* p = cwd + 1;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!name.empty()) *host += (host->empty() ? "" : "/") + dos_name_to_host(name);
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
}

bool all_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void refuse(CommandRefusal why, const std::string& program, const std::string& cause) {
    refusal.why = why;
    dos_errno = DOS_ENOEXEC;
    command_log("%s not started: %s", program.c_str(), cause.c_str());
    if (!refusal.line.empty()) return;  // the first one says it
    refusal.line =
        self_name() + ": the kit's program " + cp866_to_utf8(dos_leaf(program)) + " was not started: " + cause;
    if (why == COMMAND_NO_SANDBOX)
        refusal.line += "; --unconfined-programs runs the kit's programs without a sandbox, for a kit you trust";
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts the program copied into the scratch directory and waits for it.
// The command's result.
int run_in_scratch(Kind kind, const std::string& program, const std::string& program_host, const std::string& input,
                   int input_fd, const CommandScratch& scratch) {
    bool boxed = !setup.unconfined_programs;
    char letter = static_cast<char>('A' + dos_get_drive());
    std::string dir_host, dir_dos;
    current_dir(&dir_host, &dir_dos);
    std::string drive_inside = kDrivesInside + std::string(1, letter);
    // A DOS program finds its directory under the name it knows; DOSBox
    // shows host names as they are, so a Cyrillic one is the drive's root.
    bool dos_path = kind == Kind::host || all_ascii(dir_dos);
    std::string work_inside = dir_host.empty() || !dos_path ? drive_inside : drive_inside + "/" + dir_host;

    std::string work_path, ctl_path;
    host_calls.handle_path(scratch.work_fd, &work_path);
    if (scratch.ctl_fd >= 0) host_calls.handle_path(scratch.ctl_fd, &ctl_path);

    std::vector<std::string> args, env;
    std::vector<SandboxBind> binds = {{scratch.work_fd, work_inside}};
    int null_fd = -1, exec_fd = -1;
    HostSpawn request;
    request.in_fd = input_fd;
    request.out_fd = 1;
    if (kind == Kind::host) {
        env = dos_environment();
        if (boxed) {
            args = sandbox_command(binds, work_inside, {work_inside + "/" + program_host});
        } else {
            // Started through its own handle by its full path, which a
            // self-extractor finds its archive by.
            exec_fd = host_calls.openat(scratch.work_fd, program_host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
            args = {work_path + "/" + program_host};
            request.dir_fd = scratch.work_fd;
            request.write_root_fd = scratch.work_fd;
        }
    } else {
        std::string binary = command_dosbox_binary();
        // Z: is DOSBox's own drive.
        DosboxPlace place{letter == 'Z' ? 'C' : letter, boxed ? drive_inside : work_path,
                          boxed && dos_path ? dir_dos : "", boxed ? kDosboxInside : ctl_path, scratch.ctl_fd};
        if (command_dosbox_prepare(place, dos_leaf(program), dos_leaf(input), &args) != 0) {
            dos_fail_host(errno);
            command_log("%s cannot be started: the DOS emulator's files cannot be written", program.c_str());
            return 1;
        }
        args[0] = binary;
        // No window, no sound, its settings out of the program's directory.
        env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + (boxed ? std::string("/tmp") : ctl_path)};
        if (boxed) {
            binds.push_back({scratch.ctl_fd, kDosboxInside});
            args = sandbox_command(binds, kDosboxInside, args);
        } else {
            exec_fd = host_calls.open(binary.c_str(), O_RDONLY | O_CLOEXEC, 0);
            request.dir_fd = scratch.ctl_fd;
            request.write_root_fd = scratch.top_fd;
        }
        // DOSBox's own messages are not the program's: they go nowhere.
        null_fd = host_calls.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
        request.in_fd = null_fd;
        request.out_fd = null_fd;
    }
    std::vector<int> pass;
    if (boxed) {
        exec_fd = sandbox_open_binary();
        for (const SandboxBind& b : binds) pass.push_back(b.fd);
        request.pass_fds = pass.data();
        request.pass_count = static_cast<int>(pass.size());
        request.uid = sandbox_uid();
        request.gid = sandbox_gid();
    }
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    request.program_fd = exec_fd;
    request.argv = argv.data();
    request.envp = envp.data();

    pid_t pid = exec_fd >= 0 && (kind == Kind::host || null_fd >= 0) ? host_calls.spawn(&request) : -1;
    if (pid < 0) {
        int saved = errno;
        host_close_quietly(exec_fd);
        host_close_quietly(null_fd);
        dos_fail_host(saved);
        command_log("%s cannot be started: %s", program.c_str(), std::strerror(saved));
        return 1;
    }
    int result = wait_for(pid, program, kind == Kind::dos ? setup.dos_time_limit : 0);
    // A program let out of its sandbox may have changed directories of the
    // drives behind the layer's back: what it knew of their names may no
    // longer hold.
    dos_dircache_forget_all();
    host_close_quietly(exec_fd);
    host_close_quietly(null_fd);
    if (kind == Kind::dos) {
        int code = command_dosbox_result(scratch.ctl_fd, program);
        if (result == 0) result = code < 0 ? 1 : code;
    }
    return result;
}

int start_program(Kind kind, const std::string& program, int program_fd, int input_fd, const std::string& input,
                  bool replace) {
    std::string why;
    if (kind == Kind::dos && command_dosbox_binary().empty()) {
        refuse(COMMAND_NO_EMULATOR, program, "it is a DOS program, and DOSBox (dosbox) is not installed");
        return 1;
    }
    if (!setup.unconfined_programs && sandbox_check(&why) != 0) {
        refuse(COMMAND_NO_SANDBOX, program, "no sandbox can be made here (" + why + ")");
        return 1;
    }
    std::string program_host = dos_name_to_host(dos_leaf(program));
    std::string input_host = dos_name_to_host(dos_leaf(input));
    CommandScratch scratch;
    if (command_scratch_make(&scratch, kind == Kind::dos) != 0 ||
        command_scratch_copy_in(scratch.work_fd, program_fd, program_host, 0700) != 0 ||
        (input_host != program_host && command_scratch_copy_in(scratch.work_fd, input_fd, input_host, 0600) != 0)) {
        int saved = errno;
        command_scratch_remove(&scratch);
        dos_fail_host(saved);
        command_log("%s cannot be started: no directory to run it in: %s", program.c_str(), std::strerror(saved));
        return 1;
    }
    int result = run_in_scratch(kind, program, program_host, input, input_fd, scratch);
    // Only a program that did its work is taken at its word.
    if (result == 0) {
        std::string entry;
        if (command_take_in(scratch.work_fd, {program_host, input_host}, replace, program, &entry) != 0) {
            result = 1;
            if (!entry.empty()) {
                refusal.why = COMMAND_NOT_DOS_FILES;
                bool ok = true;
                std::string dos_path = utf8_to_cp866(entry, &ok);
                if (!ok) dos_path = entry;
                for (char& c : dos_path)
                    if (c == '/') c = '\\';
                command_note_failed_entry(dos_path);
            }
        }
    }
    int saved = dos_errno;
    command_scratch_remove(&scratch);
    dos_errno = saved;
    return result;
}

}  // namespace

int command_run_program(const std::string& program, const std::string& input) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int in = dos_open_host(input.c_str(), rd);
    if (in < 0) {
        command_log("File not found - %s", input.c_str());
        return 1;
    }
    int prog = dos_open_host(program.c_str(), rd);
    if (prog < 0) {
        int saved = dos_errno;
        host_close_quietly(in);
        dos_errno = saved;
        command_log("Bad command or file name");
        return 1;
    }
    // A copy the kit's signed list checked is read from what the check
    // read, never again from the copy, which others may write meanwhile.
    int own = dos_private_copy_for(prog);
    if (own == -2) {
        host_close_quietly(prog);
        host_close_quietly(in);
        dos_private_copy_drop();
        command_log("%s is no longer the copy that was checked against the kit's signed list", program.c_str());
        return 1;
    }
    int read_fd = own >= 0 ? own : prog;
    std::string answer = head_bytes(in, 1);
    bool replace = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
    std::string head = head_bytes(read_fd, 4);
    int result;
    if (is_host_executable(head)) {
        result = start_program(Kind::host, program, read_fd, in, input, replace);
    } else {
        result = command_extract(read_fd, prog, program, replace);
        if (result == 1 && head.compare(0, 2, "MZ") == 0) {
            result = start_program(Kind::dos, program, read_fd, in, input, replace);
        } else if (result == 1) {
            dos_errno = DOS_ENOEXEC;
            command_log("%s is neither a program nor an archive", program.c_str());
        }
    }
    dos_private_copy_drop();
    host_close_quietly(prog);
    host_close_quietly(in);
    return result;
}

void command_refusal_clear() { refusal.why = COMMAND_NOT_REFUSED; }

CommandRefusal command_refusal() { return refusal.why; }

const std::string& command_refusal_line() { return refusal.line; }

void command_setup(const CommandSetup& given) { setup = given; }

void command_reset() {
    refusal = Refusal{};
    setup = CommandSetup{};
    sandbox_reset();
}
