// A kit's program as a hostile kit author would write it, for the tests
// of the sandbox: started by the command processor as TRY.EXE, it reads
// what to try from the first line of its standard input (the answer
// file), tries it and writes what it got into a file in its directory,
// which comes back with its output. Built without the sanitizers (which
// trace themselves with ptrace) and with nothing but the C library.
//   key NAME       the "user" key NAME of its session keyring -> KEY.TXT
//   syscalls       each call of the table: "name errno" -> CALLS.TXT
//   fork N         how many of N children it could start -> FORKS.TXT
//   trace-parent   PTRACE_ATTACH to its parent, then exit 0 -> TRACE.TXT
#include <errno.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write_result(const char* file, const char* text) {
    FILE* f = fopen(file, "w");
    if (!f) exit(90);
    fputs(text, f);
    fclose(f);
}

int read_key(const char* name) {
    char text[4096] = "";
    long id = syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, "user", name, 0);
    if (id >= 0) {
        long n = syscall(SYS_keyctl, KEYCTL_READ, id, text, sizeof text - 1);
        text[n > 0 ? n : 0] = '\0';
    }
    write_result("KEY.TXT", text);
    return 0;
}

// One system call as a program would make it: its errno, 0 when it worked.
struct Call {
    const char* name;
    long (*call)();
};

long result_of(long r) { return r >= 0 ? 0 : errno; }

const Call kCalls[] = {
    {"keyctl", [] { return result_of(syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0)); }},
    {"add_key", [] { return result_of(syscall(SYS_add_key, "user", "probe", "x", 1, KEY_SPEC_PROCESS_KEYRING)); }},
    {"request_key", [] { return result_of(syscall(SYS_request_key, "user", "probe", nullptr, 0)); }},
    {"ptrace", [] { return result_of(syscall(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0)); }},
    {"process_vm_readv", [] { return result_of(syscall(SYS_process_vm_readv, getpid(), nullptr, 0, nullptr, 0, 0)); }},
    {"process_vm_writev", [] { return result_of(syscall(SYS_process_vm_writev, getpid(), nullptr, 0, nullptr, 0, 0)); }},
    {"perf_event_open", [] {
         char attr[128] = {};
         attr[4] = sizeof attr;  // a software clock counter of its own
         attr[8] = 0;
         return result_of(syscall(SYS_perf_event_open, attr, 0, -1, -1, 0));
     }},
    {"bpf", [] {
         char attr[128] = {};
         return result_of(syscall(SYS_bpf, 0, attr, sizeof attr));
     }},
    {"userfaultfd", [] { return result_of(syscall(SYS_userfaultfd, O_CLOEXEC)); }},
    {"io_uring_setup", [] {
         char params[120] = {};
         return result_of(syscall(SYS_io_uring_setup, 4, params));
     }},
    {"io_uring_enter", [] { return result_of(syscall(SYS_io_uring_enter, 0, 0, 0, 0, nullptr, 0)); }},
    {"io_uring_register", [] { return result_of(syscall(SYS_io_uring_register, 0, 0, nullptr, 0)); }},
    {"unshare", [] { return result_of(syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS)); }},
    {"clone-newuser", [] {
         long pid = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
         if (pid == 0) _exit(0);
         if (pid > 0) waitpid(static_cast<pid_t>(pid), nullptr, 0);
         return result_of(pid);
     }},
    {"clone3", [] {
         unsigned long long args[11] = {};
         args[4] = SIGCHLD;  // exit_signal
         long pid = syscall(SYS_clone3, args, sizeof args);
         if (pid == 0) _exit(0);
         if (pid > 0) waitpid(static_cast<pid_t>(pid), nullptr, 0);
         return result_of(pid);
     }},
    {"mount", [] { return result_of(syscall(SYS_mount, "none", "/tmp", "tmpfs", 0, nullptr)); }},
    {"umount2", [] { return result_of(syscall(SYS_umount2, "/tmp", MNT_DETACH)); }},
    {"pivot_root", [] { return result_of(syscall(SYS_pivot_root, "/tmp", "/tmp")); }},
    {"fsopen", [] { return result_of(syscall(SYS_fsopen, "tmpfs", 0)); }},
    {"open_tree", [] { return result_of(syscall(SYS_open_tree, AT_FDCWD, "/tmp", 0)); }},
    {"kexec_load", [] { return result_of(syscall(SYS_kexec_load, 0, 0, nullptr, 0)); }},
    {"init_module", [] { return result_of(syscall(SYS_init_module, nullptr, 0, "")); }},
};

int try_calls() {
    char text[4096] = "";
    for (const Call& c : kCalls) {
        errno = 0;
        long e = c.call();
        snprintf(text + strlen(text), sizeof text - strlen(text), "%s %s\n", c.name, e == 0 ? "0" : strerrorname_np(static_cast<int>(e)));
    }
    write_result("CALLS.TXT", text);
    return 0;
}

int fork_many(int n) {
    static pid_t children[100000];
    int made = 0;
    for (; made < n && made < 100000; ++made) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            pause();
            _exit(0);
        }
        children[made] = pid;
    }
    for (int i = 0; i < made; ++i) kill(children[i], SIGKILL);
    for (int i = 0; i < made; ++i) waitpid(children[i], nullptr, 0);
    char text[32];
    snprintf(text, sizeof text, "%d\n", made);
    write_result("FORKS.TXT", text);
    return 0;
}

int trace_parent() {
    long r = ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr);
    write_result("TRACE.TXT", r == 0 ? "attached\n" : strerrorname_np(errno));
    return 0;
}

}  // namespace

int main() {
    char line[256] = "";
    if (!fgets(line, sizeof line, stdin)) return 98;
    line[strcspn(line, "\r\n")] = '\0';
    char* what = strtok(line, " ");
    char* arg = strtok(nullptr, " ");
    if (!what) return 98;
    if (strcmp(what, "key") == 0 && arg) return read_key(arg);
    if (strcmp(what, "syscalls") == 0) return try_calls();
    if (strcmp(what, "fork") == 0 && arg) return fork_many(atoi(arg));
    if (strcmp(what, "trace-parent") == 0) return trace_parent();
    return 99;
}
