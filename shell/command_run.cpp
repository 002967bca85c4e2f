// Running a program that command_program.cpp copied into its scratch
// directory: a host program directly, a DOS program in DOSBox, each
// inside the sandbox or, for a kit the user trusts, unconfined with its
// writes confined by Landlock. Its standard output and standard error go
// through a pipe into the log (command_output.cpp); it never gets the
// log's own descriptor, which would let it rewrite the log. Every program
// has its time limit, and its scratch directory may take no more than the
// drive could: the smaller of the drive's free space as DOS reports it
// and the free space where the scratch lies, as a file size limit and as
// a measure while it runs (host/program_watch.h). In the sandbox it runs
// under the system-call filter and with at most 256 processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/process_limit.h"
#include "host/program_watch.h"
#include "host/run_folder.h"
#include "host/sandbox.h"
#include "host/seccomp_filter.h"
#include "shell/command_internal.h"
#include "text/cp866.h"

namespace {

// Inside the sandbox: drive L's directories below /dos/L, DOSBox's own
// files in /dosbox.
constexpr const char* kDrivesInside = "/dos/";
constexpr const char* kDosboxInside = "/dosbox";
// The processes a program may have in its sandbox, itself and the
// sandbox's own included.
constexpr int kProcesses = 256;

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

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A program's start, and the descriptors the installer holds for it.
struct Start {
    std::vector<std::string> args, env;
    std::vector<int> pass;
    HostSpawn request;
    int exec_fd = -1;
    int null_fd = -1;
    int out[2] = {-1, -1};     // its output pipe
    int status[2] = {-1, -1};  // bubblewrap's report
    int filter = -1;           // the system-call filter
    ProcessLimit processes;
};

void close_start(Start* s) {
    for (int* fd : {&s->exec_fd, &s->null_fd, &s->out[0], &s->out[1], &s->status[0], &s->status[1], &s->filter}) {
        host_close_quietly(*fd);
        *fd = -1;
    }
    process_limit_release(&s->processes);
}

// A name for the program's cgroup, unique to the run.
std::string cgroup_name() {
    static unsigned made = 0;
    std::string path, why;
    if (run_folder_path(&path, &why) != 0) return "";
    return path.substr(path.rfind('/') + 1) + "." + std::to_string(++made);
}

// The bytes the scratch directory may take: the smaller of the current
// drive's free space as DOS reports it and the free space where the
// scratch lies.
uint64_t scratch_bound(const CommandScratch& scratch) {
    uint64_t bound = UINT64_MAX;
    DosDiskFree f;
    if (dos_get_disk_free(dos_get_drive(), &f) == 0)
        bound = static_cast<uint64_t>(f.avail_clusters) * f.sectors_per_cluster * f.bytes_per_sector;
    struct statvfs v;
    if (host_calls.fstatvfs(scratch.top_fd, &v) == 0) {
        uint64_t room = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
        if (room < bound) bound = room;
    }
    return bound;
}

// Fills in how the program starts. 0, or 1 with the reason logged.
int prepare(const CommandRun& run, const CommandScratch& scratch, Start* s) {
    char letter = static_cast<char>('A' + dos_get_drive());
    std::string dir_host, dir_dos;
    current_dir(&dir_host, &dir_dos);
    std::string drive_inside = kDrivesInside + std::string(1, letter);
    // A DOS program finds its directory under the name it knows; DOSBox
    // shows host names as they are, so a Cyrillic one is the drive's root.
    bool dos_path = !run.dos || all_ascii(dir_dos);
    std::string work_inside = dir_host.empty() || !dos_path ? drive_inside : drive_inside + "/" + dir_host;
    std::string work_path, ctl_path;
    host_calls.handle_path(scratch.work_fd, &work_path);
    if (scratch.ctl_fd >= 0) host_calls.handle_path(scratch.ctl_fd, &ctl_path);

    std::vector<SandboxBind> binds = {{scratch.work_fd, work_inside}};
    std::vector<std::string> program;
    std::string cwd;
    s->request.in_fd = run.input_fd;
    if (!run.dos) {
        s->env = dos_environment();
        if (run.boxed) {
            program = {work_inside + "/" + run.program_host};
            cwd = work_inside;
        } else {
            // Started through its own handle by its full path, which a
            // self-extractor finds its archive by.
            s->exec_fd = host_calls.openat(scratch.work_fd, run.program_host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
            s->args = {work_path + "/" + run.program_host};
            s->request.dir_fd = scratch.work_fd;
            s->request.write_root_fd = scratch.work_fd;
        }
    } else {
        std::string binary = command_dosbox_binary();
        // Z: is DOSBox's own drive.
        DosboxPlace place{letter == 'Z' ? 'C' : letter, run.boxed ? drive_inside : work_path,
                          run.boxed && dos_path ? dir_dos : "", run.boxed ? kDosboxInside : ctl_path, scratch.ctl_fd};
        if (command_dosbox_prepare(place, command_dos_leaf(run.program), command_dos_leaf(run.input), &program) != 0) {
            dos_fail_host(errno);
            command_log("%s cannot be started: the DOS emulator's files cannot be written", run.program.c_str());
            return 1;
        }
        program[0] = binary;
        // No window, no sound, its settings out of the program's directory.
        s->env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                  "HOME=" + (run.boxed ? std::string("/tmp") : ctl_path)};
        if (run.boxed) {
            binds.push_back({scratch.ctl_fd, kDosboxInside});
            cwd = kDosboxInside;
        } else {
            s->args = program;
            s->exec_fd = host_calls.open(binary.c_str(), O_RDONLY | O_CLOEXEC, 0);
            s->request.dir_fd = scratch.ctl_fd;
            s->request.write_root_fd = scratch.top_fd;
        }
        s->null_fd = host_calls.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
        s->request.in_fd = s->null_fd;
    }
    if (run.boxed) {
        std::string why;
        s->filter = seccomp_filter_fd(&why);
        if (s->filter < 0) {
            dos_errno = DOS_ENOEXEC;
            command_log("%s cannot be started: %s", run.program.c_str(), why.c_str());
            return 1;
        }
        s->exec_fd = sandbox_open_binary();
        if (program_output_pipe(s->status) != 0) s->status[0] = s->status[1] = -1;
        SandboxLaunch launch = sandbox_launch(binds, cwd, program, s->filter, s->status[1]);
        s->args = std::move(launch.args);
        s->pass = std::move(launch.fds);
        s->request.pass_fds = s->pass.data();
        s->request.pass_count = static_cast<int>(s->pass.size());
        s->request.uid = sandbox_uid();
        s->request.gid = sandbox_gid();
        std::string name = cgroup_name();
        if (!name.empty()) process_limit_make(name, s->request.uid, kProcesses, &s->processes);
        s->request.cgroup_procs_fd = s->processes.procs_fd;
        s->request.process_limit = s->processes.nproc;
    }
    uint64_t bound = scratch_bound(scratch);
    s->request.file_size_limit = bound > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<long long>(bound);
    return 0;
}

// What the installer says in the log, and for the support log, when it
// stopped the program; its result.
int stopped(const CommandRun& run, const ProgramOutcome& o, long limit) {
    const char* name = run.program.c_str();
    std::string host = cp866_to_utf8(run.program);
    switch (o.end) {
    case PROGRAM_EXITED: break;
    case PROGRAM_INSTALLER_ENDING:
        command_log("%s stopped: the installation is ending", name);
        break;
    case PROGRAM_TIME_LIMIT:
        command_log("%s stopped: still running after %ld seconds", name, limit);
        command_note_failure_cause(host + " stopped: still running after its time limit of " +
                                   std::to_string(limit) + " seconds (--program-time-limit)");
        break;
    case PROGRAM_FOLDER_FULL:
        command_log("%s stopped: it wrote more than the drive can take (%" PRIu64 " bytes)", name, o.folder_bytes);
        command_note_failure_cause(host + " stopped: it wrote " + std::to_string(o.folder_bytes) +
                                   " bytes, more than the drive can take");
        dos_errno = DOS_ENOSPC;
        break;
    case PROGRAM_SANDBOX_STOPPED:
        command_log("%s stopped: its sandbox was stopped from inside", name);
        command_note_failure_cause(host + " stopped: it stopped its own sandbox (ptrace)");
        break;
    case PROGRAM_LOST:
        dos_fail_host(o.error);
        command_log("%s: lost track of the program", name);
        return 1;
    }
    return 128 + SIGKILL;
}

// How a program that ended by itself ended, for the host cause of a failed
// unpack: its status or signal and its last lines of output.
void note_program_end(const CommandRun& run, const ProgramOutcome& o, int result) {
    std::string cause = cp866_to_utf8(run.program);
    if (o.signalled) {
        int sig = o.status - 128;
        const char* abbrev = sigabbrev_np(sig);
        cause += std::string(" ended by signal ") + (abbrev ? std::string("SIG") + abbrev + " (" : "(") +
                 std::to_string(sig) + ")";
    } else {
        cause += " exited with status " + std::to_string(result);
    }
    std::string last = command_output_last_lines(run.dos);
    cause += last.empty() ? "; it wrote nothing" : "; its last output: " + last;
    command_note_failure_cause(cause);
}

}  // namespace

int command_run_in_scratch(const CommandRun& run, const CommandScratch& scratch) {
    Start s;
    if (prepare(run, scratch, &s) != 0) {
        close_start(&s);
        return 1;
    }
    int made = program_output_pipe(s.out);
    // DOSBox's own messages are not the program's, which it writes into a
    // file of its own (command_dosbox.cpp): they go nowhere.
    s.request.out_fd = run.dos ? s.null_fd : s.out[1];
    std::vector<char*> argv = pointers(s.args);
    std::vector<char*> envp = pointers(s.env);
    s.request.program_fd = s.exec_fd;
    s.request.argv = argv.data();
    s.request.envp = envp.data();
    // The log is whole on disk while the program runs.
    dos_stdout_flush();
    pid_t pid = made == 0 && s.exec_fd >= 0 && (!run.dos || s.null_fd >= 0) ? host_calls.spawn(&s.request) : -1;
    if (pid < 0) {
        int saved = errno;
        close_start(&s);
        dos_fail_host(saved);
        command_log("%s cannot be started: %s", run.program.c_str(), std::strerror(saved));
        return 1;
    }
    // Only the program holds the writing ends: the pipes end with it.
    host_close_quietly(s.out[1]);
    host_close_quietly(s.status[1]);
    s.out[1] = s.status[1] = -1;
    command_output_begin();
    ProgramWatch w;
    w.pid = pid;
    w.sandboxed = run.boxed;
    w.name = run.program.c_str();
    w.output_fd = s.out[0];
    w.status_fd = s.status[0];
    w.time_limit_s = run.time_limit_s;
    w.folder_fd = scratch.top_fd;
    w.folder_bound = s.request.file_size_limit >= 0 ? static_cast<uint64_t>(s.request.file_size_limit) : UINT64_MAX;
    w.output = command_output_take_back;
    ProgramOutcome o = program_watch(w);
    close_start(&s);
    // A program let out of its sandbox may have changed directories of the
    // drives behind the layer's back: what it knew of their names may no
    // longer hold.
    dos_dircache_forget_all();
    int result = o.end == PROGRAM_EXITED ? o.status : stopped(run, o, run.time_limit_s);
    if (o.end == PROGRAM_EXITED && o.signalled) command_log("%s ended by signal %d", run.program.c_str(), o.status - 128);
    if (run.dos && o.end == PROGRAM_EXITED) {
        int code = command_dosbox_result(scratch.ctl_fd, run.program);
        if (result == 0) result = code < 0 ? 1 : code;
    }
    if (result != 0 && o.end == PROGRAM_EXITED) note_program_end(run, o, result);
    command_output_end();
    return result;
}
