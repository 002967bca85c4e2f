// Whole runs for the kit benchmarks: the installer started from a kit's
// diskette 1 as a user starts it (headless, the keys of a fresh
// installation from a script), and the peers' programs, each a process of
// its own with its time and peak memory. What a kit holds is each
// benchmark's.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

extern char** environ;

// Runs one program to its end in `dir` (empty: this one), its standard
// input from `input` (empty: none), its output thrown away: its time and
// peak.
inline Measured run_in(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Measured m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        m.ok = false;
        return m;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kb = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// Adds one program's run to a side's run.
inline void add_run(Measured* total, const Measured& m) {
    total->seconds += m.seconds;
    total->peak_kb = std::max(total->peak_kb, m.peak_kb);
    total->ok = total->ok && m.ok;
}

// A kit mkkit built into DIR/kit from DIR/kit.manifest.
struct BenchKit {
    std::string dir;
    int disks = 0;
};

// Builds the kit of `manifest` (paths in it relative to `dir`), with
// mkkit's `options` (--sign KEY, say); exits the benchmark when mkkit
// fails.
inline BenchKit bench_kit(const std::string& dir, const std::string& manifest,
                          const std::vector<std::string>& options = {}) {
    BenchKit kit;
    kit.dir = dir;
    write_host_file(dir + "/kit.manifest", manifest);
    std::filesystem::remove_all(dir + "/kit");
    std::vector<std::string> args = options;
    args.insert(args.end(), {dir + "/kit.manifest", dir + "/kit"});
    ProgramResult r = run_program(mkkit_binary(), args, "", "", 1800);
    if (r.status != 0) {
        std::fprintf(stderr, "mkkit failed: %s%s\n", r.out.c_str(), r.err.c_str());
        std::exit(1);
    }
    while (std::filesystem::is_directory(dir + "/kit/DISK" + std::to_string(kit.disks + 1))) ++kit.disks;
    return kit;
}

// The host path of the kit's file `name`, on whichever diskette holds it.
inline std::string on_diskette(const BenchKit& kit, const std::string& name) {
    for (int d = 1; d <= kit.disks; ++d) {
        std::string p = kit.dir + "/kit/DISK" + std::to_string(d) + "/" + name;
        if (std::filesystem::exists(p)) return p;
    }
    return "";
}

// The kit's own START.EXE installing it afresh onto the folder `c` as
// drive C: (the root \ZELVO\, the single-user version, every diskette put
// in with F4), with `more` options after the drives (--dry-run, say). A
// real run counts only when it left FIRST.INS.
inline Measured install_kit(const BenchKit& kit, const std::string& c, const std::vector<std::string>& more = {}) {
    std::string changer;
    for (int d = 1; d <= kit.disks; ++d) changer += (d > 1 ? ":" : "") + kit.dir + "/kit/DISK" + std::to_string(d);
    std::string keys = "Enter Enter";
    for (int d = 2; d <= kit.disks; ++d) keys += " F4 Enter";
    keys += " Enter Enter";
    std::string key_file = kit.dir + "/keys";
    write_host_file(key_file, keys);
    std::vector<std::string> args = {kit.dir + "/kit/DISK1/START.EXE", "--drive", "A=" + changer, "--drive", "C=" + c,
                                     "--keys", key_file, "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    Measured m = run_in(args, kit.dir + "/kit/DISK1");
    if (more.empty() && !std::filesystem::exists(c + "/ZELVO/FIRST.INS")) m.ok = false;
    return m;
}

// Empties the folder `dir` (made when missing).
inline void empty_folder(const std::string& dir) {
    remove_tree_host(dir);
    std::filesystem::create_directories(dir);
}

// The bytes of the regular files below `dir`, and their number.
inline std::uintmax_t tree_bytes(const std::string& dir, std::size_t* files = nullptr) {
    std::uintmax_t n = 0;
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) {
            n += e.file_size();
            ++count;
        }
    if (files) *files = count;
    return n;
}

// True when every regular file below `peer` is below `ours` too, under
// the same path and of the same size (the installer writes files of its
// own besides).
inline bool holds_all_of(const std::string& ours, const std::string& peer) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(peer, ec)) {
        if (!e.is_regular_file()) continue;
        std::filesystem::path mine = ours / std::filesystem::relative(e.path(), peer);
        if (!std::filesystem::is_regular_file(mine) || std::filesystem::file_size(mine) != e.file_size()) return false;
    }
    return !ec;
}

// A ZIP of the files below `dir` (every name in `names`, relative to it),
// made by bsdtar: stored (`stored`) or deflated. False when it fails.
inline bool bsdtar_zip(const std::string& zip, const std::string& dir, const std::vector<std::string>& names,
                       bool stored) {
    std::string list = zip + ".list";
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    write_host_file(list, text);
    std::vector<std::string> args = {"bsdtar", "-c", "--format", "zip"};
    if (stored) args.insert(args.end(), {"--options", "zip:compression=store"});
    args.insert(args.end(), {"-f", zip, "-C", dir, "-T", list});
    Measured m = run_in(args, "");
    std::filesystem::remove(list);
    return m.ok;
}
