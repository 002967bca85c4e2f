// What the sandbox of started programs costs, each against its peer in
// the same run, the two alternating (A B A B ...), as the median with the
// range of all runs:
//   - one small host program (a script that writes one file) started by
//     the command processor in the sandbox, against the same program and
//     command processor with --unconfined-programs;
//   - bubblewrap starting /usr/bin/true with the system-call filter (its
//     compiled form loaded from a memory file, as a program's run has it)
//     against the same bubblewrap and options without it: what the filter
//     costs a program's start;
//   - one run of a DOS self-extractor writing one file, in DOSBox in the
//     sandbox, against DOSBox unconfined (and against the host program);
//   - a whole installation of a kit whose five archives are host
//     self-extractors (Info-ZIP's unzipsfx), run in the sandbox, against
//     the same kit with the same five ZIP archives, unpacked in process.
// Both sides of each pair write the same files onto the same disk.
//
//   bench_sandbox [RUNS]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "host/sandbox.h"
#include "host/seccomp_filter.h"
#include "shell/command.h"
#include "tests/support/dos_sfx.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The benchmark's own output: standard output becomes the installer's log.
std::FILE* out = stdout;

struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

double seconds_of(const std::function<bool()>& step, bool* ok) {
    auto start = std::chrono::steady_clock::now();
    if (!step()) *ok = false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, const std::vector<double>& a, const char* peer, const std::vector<double>& b) {
    Spread x = spread(a), y = spread(b);
    std::fprintf(out, "%-34s %8.1f ms (%.1f to %.1f)\n", what, x.median * 1e3, x.low * 1e3, x.high * 1e3);
    std::fprintf(out, "%-34s %8.1f ms (%.1f to %.1f)\n", peer, y.median * 1e3, y.low * 1e3, y.high * 1e3);
    std::fprintf(out, "  ratio of the medians: %.2f\n", x.median / y.median);
}

// ---- one program through the command processor ---------------------------------

// Drive C is WORK/c with \RUN current; the log is C:\LOG.TXT.
bool set_up_drive(const std::string& work) {
    fs::create_directories(work + "/c/RUN");
    dos_map_drive(2, {work + "/c"});
    dos_set_drive(2);
    return dos_chdir("\\RUN") == 0 && dos_reopen_stdout("C:\\LOG.TXT", "wt") == 0;
}

// PROG.EXE with `bytes`, run once with answers Y; what it made removed.
bool run_once(const std::string& work, const std::string& bytes, bool unconfined) {
    CommandSetup setup;
    setup.unconfined_programs = unconfined;
    command_setup(setup);
    write_host_file(work + "/c/RUN/PROG.EXE", bytes);
    write_host_file(work + "/c/RUN/ECHO.ECH", "Y\r\n");
    bool ok = run_command("PROG.EXE<< ECHO.ECH") == 0 && fs::exists(work + "/c/RUN/MADE.TXT");
    fs::remove_all(work + "/c/RUN");
    fs::create_directories(work + "/c/RUN");
    return ok;
}

// bubblewrap's start of /usr/bin/true in a sandbox with `dir_fd` bound as
// a program's directory is, with the filter or without.
bool bubblewrap_once(int dir_fd, bool filtered) {
    std::string why;
    int filter = filtered ? seccomp_filter_fd(&why) : -1;
    if (filtered && filter < 0) return false;
    SandboxLaunch launch = sandbox_launch({{dir_fd, "/dos/C"}}, "/dos/C", {"/usr/bin/true"}, filter, -1);
    std::vector<char*> argv;
    for (std::string& a : launch.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    HostSpawn request;
    request.program_fd = sandbox_open_binary();
    request.argv = argv.data();
    request.envp = envp;
    request.in_fd = null_fd;
    request.out_fd = null_fd;
    request.pass_fds = launch.fds.data();
    request.pass_count = static_cast<int>(launch.fds.size());
    request.uid = sandbox_uid();
    request.gid = sandbox_gid();
    pid_t pid = host_calls.spawn(&request);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    for (int fd : {filter, null_fd, request.program_fd})
        if (fd >= 0) ::close(fd);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- whole installations -----------------------------------------------------------

const char* kKitManifest = R"(distribution \
payload A1.DAT file payload/A1.DAT
payload A2.DAT file payload/A2.DAT
payload A3.DAT file payload/A3.DAT
payload A4.DAT file payload/A4.DAT
payload A5.DAT file payload/A5.DAT
control ZELVO.###
    title        Пять архивов
    kb-fresh     100
    kb-update    100
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         a1.dat replace
    file         a2.dat replace
    file         a3.dat replace
    file         a4.dat replace
    file         a5.dat replace
)";

// A kit in WORK/NAME whose five archives are the ZIPs `zips`, each behind
// `stub` (a self-extractor's program, or nothing). False when it cannot be
// made.
bool make_kit(const std::string& work, const std::string& name, const std::vector<std::string>& zips,
              const std::string& stub) {
    std::string dir = work + "/" + name;
    fs::create_directories(dir + "/payload");
    for (std::size_t i = 0; i < zips.size(); ++i) {
        std::string file = dir + "/payload/A" + std::to_string(i + 1) + ".DAT";
        write_host_file(file, stub + read_host_file(zips[i]));
        if (!stub.empty() && run_program("/usr/bin/zip", {"-qA", file}).status != 0) return false;
    }
    write_host_file(dir + "/kit.manifest", kKitManifest);
    return run_program(mkkit_binary(), {dir + "/kit.manifest", dir + "/kit"}).status == 0;
}

bool install(const std::string& work, const std::string& kit) {
    std::string c = work + "/c-" + kit;
    remove_tree_host(c);
    fs::create_directories(c);
    write_host_file(work + "/keys", "Enter Enter Enter Enter");
    std::string disk = work + "/" + kit + "/kit/DISK1";
    ProgramResult r = run_program(disk + "/START.EXE", {"--drive", "A=" + disk, "--drive", "C=" + c, "--keys",
                                                        work + "/keys", "--quiet"},
                                  disk, "", 120);
    return r.status == 0 && fs::exists(c + "/ZELVO/A5/F3.TXT");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::string why;
    if (sandbox_check(&why) != 0) {
        std::fprintf(out, "no sandbox can be made here (%s): nothing to measure\n", why.c_str());
        return 0;
    }
    std::string work = make_temp_dir("bench-sandbox");
    out = fdopen(dup(1), "w");
    setvbuf(out, nullptr, _IOLBF, 0);
    if (!set_up_drive(work)) {
        std::fprintf(stderr, "bench_sandbox: cannot map the drive\n");
        return 1;
    }
    bool ok = true;
    std::string script = "#!/bin/sh\necho made > MADE.TXT\n";
    std::vector<double> boxed, unconfined;
    for (int i = 0; i < runs; ++i) {
        boxed.push_back(seconds_of([&] { return run_once(work, script, false); }, &ok));
        unconfined.push_back(seconds_of([&] { return run_once(work, script, true); }, &ok));
    }
    std::fprintf(out, "== one host program (a script), %d runs each\n", runs);
    report("in the sandbox:", boxed, "unconfined:", unconfined);

    // A directory the user the sandbox runs as may enter, as a scratch is.
    std::string bound = work + "/c/BOUND";
    fs::create_directories(bound);
    ::chmod(work.c_str(), 0711);
    ::chmod((work + "/c").c_str(), 0711);
    ::chmod(bound.c_str(), 0777);
    int bound_fd = ::open(bound.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<double> filtered, plain;
    for (int i = 0; i < 2 * runs; ++i) {
        filtered.push_back(seconds_of([&] { return bubblewrap_once(bound_fd, true); }, &ok));
        plain.push_back(seconds_of([&] { return bubblewrap_once(bound_fd, false); }, &ok));
    }
    ::close(bound_fd);
    std::fprintf(out, "== bubblewrap starting /usr/bin/true, %d runs each\n", 2 * runs);
    report("with the system-call filter:", filtered, "without it:", plain);
    std::fprintf(out, "  the filter's cost, of the medians: %.2f ms\n",
                 (spread(filtered).median - spread(plain).median) * 1e3);

    if (dos_sfx_built() && (fs::exists("/usr/bin/dosbox") || fs::exists("/usr/games/dosbox"))) {
        std::string sfx = dos_sfx({sfx_file("MADE.TXT", "made\r\n")});
        std::vector<double> dos_boxed, dos_unconfined;
        for (int i = 0; i < runs; ++i) {
            dos_boxed.push_back(seconds_of([&] { return run_once(work, sfx, false); }, &ok));
            dos_unconfined.push_back(seconds_of([&] { return run_once(work, sfx, true); }, &ok));
        }
        std::fprintf(out, "== one DOS program in DOSBox, %d runs each\n", runs);
        report("DOSBox in the sandbox:", dos_boxed, "DOSBox unconfined:", dos_unconfined);
        std::fprintf(out, "  against the host program unconfined: %.1f times\n",
                    spread(dos_boxed).median / spread(unconfined).median);
    } else {
        std::fprintf(out, "== no DOSBox or no assembled DOS self-extractor: the DOS program is not measured\n");
    }

    // Five archives of twenty small files each (a kit's forms and tables).
    std::vector<std::string> zips;
    for (int a = 1; a <= 5; ++a) {
        // The files land in \ZELVO\An, so that each archive's are its own.
        std::string name = "A" + std::to_string(a);
        std::string top = work + "/files/" + name;
        fs::create_directories(top + "/" + name);
        for (int f = 0; f < 20; ++f)
            write_host_file(top + "/" + name + "/F" + std::to_string(f) + ".TXT",
                            std::string(4000 + 97 * f, static_cast<char>('a' + f)));
        std::string zip = work + "/" + name + ".zip";
        if (run_program("/usr/bin/zip", {"-qr", zip, name}, top).status != 0) ok = false;
        zips.push_back(zip);
    }
    if (!make_kit(work, "sfx", zips, read_host_file("/usr/bin/unzipsfx")) || !make_kit(work, "zip", zips, "")) {
        std::fprintf(stderr, "bench_sandbox: cannot make the kits\n");
        remove_tree_host(work);
        return 1;
    }
    std::vector<double> sfx_installs, zip_installs;
    int install_runs = std::max(1, runs / 2);
    for (int i = 0; i < install_runs; ++i) {
        sfx_installs.push_back(seconds_of([&] { return install(work, "sfx"); }, &ok));
        zip_installs.push_back(seconds_of([&] { return install(work, "zip"); }, &ok));
    }
    std::fprintf(out, "== a kit of five archives installed, %d runs each\n", install_runs);
    report("five self-extractors, sandboxed:", sfx_installs, "five ZIPs, in process:", zip_installs);
    dos_reset_stdout();
    remove_tree_host(work);
    if (!ok) std::fprintf(out, "(some run failed: the figures are not to be trusted)\n");
    return ok ? 0 : 1;
}
