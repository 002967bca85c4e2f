// What a program costs while it waits at a key prompt in a real terminal:
// tmux runs it in an 80x25 pane, and its processor time and wakeups (its
// voluntary context switches) are read from /proc over windows of a few
// seconds. The peer is a small ncurses program that draws the same screen
// (peer_ncurses_screen, from the installer's own screen dump) with a clock
// ticking once a second, in a second pane of the same server over the same
// windows. Each window gives a ratio; the median and range of the windows
// are shown, with each program's peak memory.
//
//   bench_key_wait [--rounds N] [SECONDS] DUMP_FILE -- PROGRAM ARGS...
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired_runs.h"
#include "tests/support/tmux_pane.h"

namespace {

std::string socket_name;

std::string tmux(const std::string& args) {
    return command_output("tmux -L " + socket_name + " -f /dev/null " + args + " 2>&1");
}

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

// A field of /proc/PID/status as a number (voluntary_ctxt_switches: each
// sleep that ended, that is each wakeup; VmHWM: the peak resident set).
long long status_field(int pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atoll(line.c_str() + n + 1);
    return -1;
}

int pane_pid(const std::string& session) {
    return std::atoi(tmux("display -p -t " + session + " '#{pane_pid}'").c_str());
}

struct Window {
    double cpu_percent = 0, wakeups = 0;
};

}  // namespace

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 5);
    int seconds = 4;
    int i = 1;
    if (i < argc && std::atoi(argv[i]) > 0) seconds = std::atoi(argv[i++]);
    if (i + 2 >= argc || std::string(argv[i + 1]) != "--") {
        std::fprintf(stderr, "usage: %s [--rounds N] [SECONDS] DUMP_FILE -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    std::string dump = argv[i];
    std::vector<std::string> program(argv + i + 2, argv + argc);
    if (!TmuxPane::available()) {
        std::fprintf(stderr, "tmux is not installed\n");
        return 1;
    }
    socket_name = "bench_key_wait_" + std::to_string(getpid());
    std::string self = self_path();
    std::string peer = self.substr(0, self.rfind('/') + 1) + "peer_ncurses_screen";

    std::string command = "exec";
    for (const std::string& a : program) command += " " + shell_quote(a);
    tmux("new-session -d -x 80 -y 25 -s prog " + shell_quote(command));
    tmux("new-session -d -x 80 -y 25 -s peer " + shell_quote("exec " + shell_quote(peer) + " " + shell_quote(dump)));
    // Both at their prompt before the first window.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int pids[2] = {pane_pid("prog"), pane_pid("peer")};
    if (pids[0] <= 0 || pids[1] <= 0) {
        std::fprintf(stderr, "the program did not start in tmux: %s\n", tmux("capture-pane -p -t prog").c_str());
        tmux("kill-server");
        return 1;
    }
    std::vector<Window> windows[2];
    for (int r = 0; r < options.rounds; ++r) {
        long long cpu0[2], woke0[2];
        for (int s = 0; s < 2; ++s) {
            cpu0[s] = cpu_ns(pids[s]);
            woke0[s] = status_field(pids[s], "voluntary_ctxt_switches");
        }
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (int s = 0; s < 2; ++s) {
            long long cpu = cpu_ns(pids[s]), woke = status_field(pids[s], "voluntary_ctxt_switches");
            if (cpu < 0 || cpu0[s] < 0 || woke < 0) {
                std::fprintf(stderr, "the program or its peer ended during the measurement\n");
                tmux("kill-server");
                return 1;
            }
            windows[s].push_back({100.0 * static_cast<double>(cpu - cpu0[s]) / (wall * 1e9),
                                  static_cast<double>(woke - woke0[s]) / wall});
        }
    }
    long peak[2] = {static_cast<long>(status_field(pids[0], "VmHWM")), static_cast<long>(status_field(pids[1], "VmHWM"))};
    tmux("kill-server");

    std::printf("waiting at a key prompt in tmux, %d windows of %d s, against the same screen in ncurses with a clock\n",
                options.rounds, seconds);
    const char* labels[2] = {"installer", "ncurses, the same screen"};
    std::vector<double> cpu_ratio, wake_ratio;
    for (int r = 0; r < options.rounds; ++r) {
        cpu_ratio.push_back(windows[0][r].cpu_percent / std::max(windows[1][r].cpu_percent, 1e-6));
        wake_ratio.push_back(windows[0][r].wakeups / std::max(windows[1][r].wakeups, 1e-6));
    }
    for (int s = 0; s < 2; ++s) {
        std::vector<double> cpu, wake;
        for (const Window& w : windows[s]) {
            cpu.push_back(w.cpu_percent);
            wake.push_back(w.wakeups);
        }
        Spread c = spread_of(cpu), w = spread_of(wake);
        std::printf("  %-30s %7.4f %% of a core [%.4f .. %.4f]   %5.2f wakeups/s [%.2f .. %.2f]   peak %6ld KB\n",
                    labels[s], c.median, c.min, c.max, w.median, w.min, w.max, peak[s]);
    }
    Spread c = spread_of(cpu_ratio), w = spread_of(wake_ratio);
    std::printf("  ratio A/B: processor %.2f [%.2f .. %.2f], wakeups %.2f [%.2f .. %.2f], peak memory %.2f\n", c.median,
                c.min, c.max, w.median, w.min, w.max, peak[1] > 0 ? static_cast<double>(peak[0]) / peak[1] : 0);
    return 0;
}
