// How much processor a program uses while it waits at a key prompt in a
// real terminal, and how often it wakes: tmux runs it in an 80x25 pane for
// a number of seconds, and its CPU time and context switches are read from
// /proc. The peer is a shell waiting in a plain `read` in a second pane of
// the same server over the same time.
//
//   bench_key_wait [SECONDS] [-- PROGRAM ARGS...]
//
// Without a program the screen probe beside this binary is measured (it
// redraws an idle counter at every idle call, as the installer's clock does).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/tmux_pane.h"

namespace {

std::string socket_name;

std::string tmux(const std::string& args) { return command_output("tmux -L " + socket_name + " -f /dev/null " + args + " 2>&1"); }

// Processor time of a process so far, in nanoseconds: the scheduler's own
// count where there is one, else user and system ticks.
long long cpu_ns(int pid) {
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (sched >> ns) return ns;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::atoll(f.c_str());
        if (i == 15) stime = std::atoll(f.c_str());
    }
    return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// Wakeups of a process so far: its voluntary context switches, one for
// each sleep that ended. (Being preempted, say by tmux taking the output,
// is not a wakeup.)
long long switches(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long long n = 0;
    bool found = false;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            n += std::atoll(line.substr(line.find(':') + 1).c_str());
            found = true;
        }
    return found ? n : -1;
}

int pane_pid(const std::string& session) {
    return std::atoi(tmux("display -p -t " + session + " '#{pane_pid}'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    std::vector<std::string> program;
    int i = 1;
    if (i < argc && std::string(argv[i]) != "--") seconds = std::atoi(argv[i++]);
    if (i < argc && std::string(argv[i]) == "--")
        for (++i; i < argc; ++i) program.push_back(argv[i]);
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS] [-- PROGRAM ARGS...]\n", argv[0]);
        return 2;
    }
    if (program.empty()) {
        std::string self = argv[0];
        std::size_t slash = self.rfind('/');
        program.push_back((slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/screen_probe");
    }
    if (!TmuxPane::available()) {
        std::fprintf(stderr, "tmux is not installed\n");
        return 1;
    }
    socket_name = "bench_key_wait_" + std::to_string(getpid());

    std::string command = "exec";
    for (const std::string& a : program) command += " " + shell_quote(a);
    tmux("new-session -d -x 80 -y 25 -s prog " + shell_quote(command));
    tmux("new-session -d -x 80 -y 25 -s peer " + shell_quote("exec sh -c 'read answer'"));
    // Let both reach their prompt before the clock starts.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int prog_pid = pane_pid("prog"), peer_pid = pane_pid("peer");
    if (prog_pid <= 0 || peer_pid <= 0) {
        std::fprintf(stderr, "the program did not start in tmux: %s\n", tmux("capture-pane -p -t prog").c_str());
        tmux("kill-server");
        return 1;
    }
    long long prog0 = cpu_ns(prog_pid), peer0 = cpu_ns(peer_pid);
    long long prog_w0 = switches(prog_pid), peer_w0 = switches(peer_pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long long prog1 = cpu_ns(prog_pid), peer1 = cpu_ns(peer_pid);
    long long prog_w1 = switches(prog_pid), peer_w1 = switches(peer_pid);
    double wall_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    tmux("kill-server");
    if (prog0 < 0 || prog1 < 0 || peer0 < 0 || peer1 < 0) {
        std::fprintf(stderr, "the program or its peer ended during the measurement\n");
        return 1;
    }

    double prog_pct = 100.0 * static_cast<double>(prog1 - prog0) / wall_ns;
    double peer_pct = 100.0 * static_cast<double>(peer1 - peer0) / wall_ns;
    // The peer's time is next to nothing; a floor of one microsecond keeps
    // the ratio finite.
    double ratio = static_cast<double>(prog1 - prog0) / static_cast<double>(std::max(peer1 - peer0, 1000LL));
    std::printf("key wait in tmux for %d s: %s\n", seconds, program[0].c_str());
    double wall_s = wall_ns / 1e9;
    std::printf("  program   %10.3f ms CPU  %7.4f %% of one core  %6.2f wakeups/s\n", (prog1 - prog0) / 1e6,
                prog_pct, (prog_w1 - prog_w0) / wall_s);
    std::printf("  peer read %10.3f ms CPU  %7.4f %% of one core  %6.2f wakeups/s\n", (peer1 - peer0) / 1e6,
                peer_pct, (peer_w1 - peer_w0) / wall_s);
    std::printf("  ratio program / peer: %.1f\n", ratio);
    return 0;
}
