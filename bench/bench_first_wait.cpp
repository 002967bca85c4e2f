// How long the installer takes from its start to its first key wait: the
// sample kit's target dialog, headless with an empty key script, so that
// the run ends right there (status 3). The peer is a program that only
// starts ncurses, draws one screen and reaches a key wait
// (peer_ncurses_screen), started the same way, in turn with it.
//
//   bench_first_wait RUNS KIT_DISK1 DRIVE_OPTIONS...
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Wall time of one run in microseconds, and its exit status.
double timed_run(const std::vector<std::string>& argv, const std::string& dir, int* status) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS KIT_DISK1 DRIVE_OPTIONS...\n", argv[0]);
        return 2;
    }
    int runs = std::max(1, std::atoi(argv[1]));
    std::string disk1 = argv[2];
    std::string self = argv[0];
    std::string dir = self.substr(0, self.rfind('/') + 1);
    std::string keys = "/tmp/bench_first_wait_keys_" + std::to_string(getpid());
    std::FILE* f = std::fopen(keys.c_str(), "w");
    if (!f) return 1;
    std::fclose(f);

    std::vector<std::string> installer = {disk1 + "/START.EXE"};
    for (int i = 3; i < argc; ++i) installer.push_back(argv[i]);
    installer.insert(installer.end(), {"--keys", keys, "--clock", "2026-12-21T10:30:00"});
    std::vector<std::string> peer = {dir + "peer_ncurses_screen"};

    std::vector<double> prog_us, peer_us;
    for (int i = 0; i < runs; ++i) {
        int st = 0;
        prog_us.push_back(timed_run(installer, disk1, &st));
        if (st != 3) {
            std::fprintf(stderr, "the installer ended with status %d, not at its first key wait\n", st);
            std::remove(keys.c_str());
            return 1;
        }
        peer_us.push_back(timed_run(peer, "", &st));
        if (st != 0) {
            std::fprintf(stderr, "the ncurses peer ended with status %d\n", st);
            std::remove(keys.c_str());
            return 1;
        }
    }
    std::remove(keys.c_str());
    double p = median(prog_us), q = median(peer_us);
    std::printf("start to first key wait, median of %d runs each\n", runs);
    std::printf("  installer (target dialog, headless) %9.0f us\n", p);
    std::printf("  peer (one ncurses screen, one wait) %9.0f us\n", q);
    std::printf("  ratio installer / peer: %.2f\n", p / q);
    return 0;
}
