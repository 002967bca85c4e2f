// How long a program takes from its start to its first key wait in a real
// terminal: each run is started in a tmux pane (80x25) by this benchmark's
// own launcher, which notes the moment just before exec; a preloaded probe
// (probe/first_wait_probe.cpp) notes the moment the program first waits
// for a key, with its peak memory, and ends it there. The installer waits
// at the sample kit's target dialog; its peers are a small ncurses program
// drawing the same screen (peer_ncurses_screen, from the installer's own
// screen dump) and dialog --inputbox. The three run in turn, A B C A B C.
//
//   bench_first_wait [--rounds N] DUMP_FILE KIT_DISK1 -- START ARGS...
//   bench_first_wait --launch OUT DIR PROGRAM ARGS...   (inside the pane)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

std::string socket_name;

std::string tmux(const std::string& args) {
    return command_output("tmux -L " + socket_name + " -f /dev/null " + args + " 2>&1");
}

std::string bench_dir() {
    std::string self = self_path();
    return self.substr(0, self.rfind('/') + 1);
}

// Inside the pane: the probe preloaded, the moment noted, the program in
// its place.
int launch(int argc, char** argv) {
    std::string out = argv[2], dir = argv[3];
    std::vector<char*> args;
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    if (chdir(dir.c_str()) != 0) return 126;
    setenv("LD_PRELOAD", (bench_dir() + "libfirst_wait_probe.so").c_str(), 1);
    setenv("BENCH_PROBE_OUT", out.c_str(), 1);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    setenv("BENCH_T0_NS", std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec).c_str(), 1);
    execv(args[0], args.data());
    return 127;
}

// One run in the pane: its time to the first wait and its peak, or !ok.
Measured first_wait(const std::string& work, const std::string& dir, const std::vector<std::string>& program) {
    std::string out = work + "/probe.out";
    std::error_code ec;
    fs::remove(out, ec);
    std::string command = "exec " + shell_quote(self_path()) + " --launch " + shell_quote(out) + " " + shell_quote(dir);
    for (const std::string& a : program) command += " " + shell_quote(a);
    tmux("respawn-pane -k -t bench " + shell_quote(command));
    Measured m;
    m.ok = wait_until([&] { return fs::exists(out); }, 10000);
    if (!m.ok) {
        std::fprintf(stderr, "no first wait of %s:\n%s\n", program[0].c_str(), tmux("capture-pane -p -t bench").c_str());
        return m;
    }
    long long us = 0;
    long kb = 0;
    if (std::FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lld %ld", &us, &kb) != 2) m.ok = false;
        std::fclose(f);
    }
    m.seconds = static_cast<double>(us) / 1e6;
    m.peak_kb = kb;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--launch") return launch(argc, argv);
    PairOptions options = pair_options(&argc, argv, 30);
    if (argc < 5 || std::string(argv[3]) != "--") {
        std::fprintf(stderr, "usage: %s [--rounds N] DUMP_FILE KIT_DISK1 -- START ARGS...\n", argv[0]);
        return 2;
    }
    if (!TmuxPane::available()) {
        std::fprintf(stderr, "tmux is not installed\n");
        return 1;
    }
    std::string dump = argv[1], disk1 = argv[2];
    std::vector<std::string> installer(argv + 4, argv + argc);
    std::string work = make_temp_dir("bench-first-wait");
    socket_name = "bench_first_wait_" + std::to_string(getpid());
    tmux("new-session -d -x 80 -y 25 -s bench");
    tmux("set-option -g remain-on-exit on");

    std::vector<std::string> peer = {bench_dir() + "peer_ncurses_screen", dump};
    std::vector<std::string> dialog = {"/usr/bin/dialog", "--inputbox", "Каталог установки:", "8", "60", "C:\\ZELVO\\"};
    Side ours{"installer", nullptr, [&] { return first_wait(work, disk1, installer); }};
    Side bare{"ncurses, the same screen", nullptr, [&] { return first_wait(work, disk1, peer); }};
    Side box{"dialog --inputbox", nullptr, [&] { return first_wait(work, disk1, dialog); }};
    PairOutcome with_bare, with_dialog;
    bool ok = true;
    for (int i = 0; i < options.rounds && ok; ++i) {
        PairOutcome one = run_pair(1, ours, bare, "");
        Measured d = box.run();
        ok = one.ok && d.ok;
        with_bare.a.push_back(one.a.back());
        with_bare.b.push_back(one.b.back());
        with_dialog.a.push_back(one.a.back());
        with_dialog.b.push_back(d);
    }
    tmux("kill-server");
    remove_tree_host(work);
    if (!ok) return 1;
    report_pair("start to the first key wait in tmux, against the same screen in ncurses", ours, bare, with_bare, 0,
                1.2, "ms");
    report_pair("start to the first key wait in tmux, against dialog --inputbox", ours, box, with_dialog, 0, 0, "ms");
    return 0;
}
