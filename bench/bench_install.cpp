// The time and peak memory of a whole installation of a large kit, against
// the same copying and extracting done by cp and bsdtar in the same run,
// and, given the installer as it was built before its journal, against
// that program installing the same kit: the journal's cost.
// The kit: 32 ZIP archives of about 3 MB (the 544 files they hold, spread
// over the directories of the entry table) and 4 plain files of 1 MB,
// laid by mkkit over diskette folders of 20 MB. The entry table holds at
// most 40 entries, so most of the kit's files travel inside its archives,
// as in the real kits. The peer does for every entry what the installer
// does: a plain file is copied into the root; an archive is copied into
// its directory, extracted there by bsdtar and removed. The installer
// flushes the target drive once before it commits, so the peer and the
// installer before the journal are followed by `sync -f` on the target:
// the same durability on each side. Each pair runs in turn, A B A B, each
// side into an emptied target.
//
//   bench_install [--rounds N] [--against START_BEFORE_THE_JOURNAL]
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
#include <random>
#include <string>
#include <vector>

#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 32;
constexpr int kFilesPerArchive = 17;
constexpr int kPlainFiles = 4;
constexpr std::size_t kArchiveBytes = 3u << 20;
constexpr std::size_t kPlainBytes = 1u << 20;

// Runs one program to its end in `dir`, its standard input from `input`
// (empty: none): its time and peak.
Measured run_in(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "") {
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
void add(Measured* total, const Measured& m) {
    total->seconds += m.seconds;
    total->peak_kb = std::max(total->peak_kb, m.peak_kb);
    total->ok = total->ok && m.ok;
}

void write_bytes(const fs::path& path, std::size_t size, std::mt19937& random) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    // Half random, half text, so the archives compress a little.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = i % 2 ? static_cast<char>(random()) : 'a' + i % 23;
    write_host_file(path.string(), bytes);
}

struct Kit {
    std::string dir;
    std::vector<std::string> archive_dirs;  // host folder under the root for each archive
    int disks = 0;
};

Kit make_kit(const std::string& work) {
    Kit kit;
    kit.dir = work;
    std::mt19937 random(11);
    std::string manifest = "distribution \\\ndiskette 20480K\n";
    std::string entries;
    const char* dirs[] = {"", "DATA\\", "FORMS\\", "SPR\\"};
    for (int i = 0; i < kPlainFiles; ++i) {
        std::string name = "PLAIN" + std::to_string(i) + ".BIN";
        write_bytes(work + "/payload/" + name, kPlainBytes, random);
        manifest += "payload " + name + " file payload/" + name + "\n";
        entries += "    file plain" + std::to_string(i) + ".bin keep\n";
    }
    for (int d = 0; d < 4; ++d) {
        if (d > 0) entries += std::string("    dir ") + dirs[d] + " id " + std::to_string(d + 1) + " parent 1\n";
        for (int a = d; a < kArchives; a += 4) {
            std::string name = "ARCH" + std::to_string(a) + ".DAT";
            for (int f = 0; f < kFilesPerArchive; ++f)
                write_bytes(work + "/payload/a" + std::to_string(a) + "/F" + std::to_string(a) + "_" +
                                std::to_string(f) + ".TXT",
                            kArchiveBytes / kFilesPerArchive, random);
            manifest += "payload " + name + " folder payload/a" + std::to_string(a) + "\n";
            entries += "    file arch" + std::to_string(a) + ".dat replace\n";
            std::string sub = dirs[d];
            if (!sub.empty()) sub.pop_back();
            kit.archive_dirs.push_back(sub);
        }
    }
    manifest += "control BIG.###\n    title Большой комплект\n    kb-fresh 1000\n    kb-update 1000\n"
                "    product stand55b.dbf\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n" + entries;
    write_host_file(work + "/kit.manifest", manifest);
    ProgramResult r = run_program(mkkit_binary(), {work + "/kit.manifest", work + "/kit"}, "", "", 600);
    if (r.status != 0) {
        std::fprintf(stderr, "mkkit failed: %s%s\n", r.out.c_str(), r.err.c_str());
        std::exit(1);
    }
    while (fs::is_directory(work + "/kit/DISK" + std::to_string(kit.disks + 1))) ++kit.disks;
    return kit;
}

// The installer `program` (the kit's own START.EXE when empty) installing
// the kit onto c.
Measured install(const Kit& kit, const std::string& c, const std::string& program = "") {
    std::string changer;
    for (int d = 1; d <= kit.disks; ++d) changer += (d > 1 ? ":" : "") + kit.dir + "/kit/DISK" + std::to_string(d);
    std::string keys = "Enter Enter";
    for (int d = 2; d <= kit.disks; ++d) keys += " F4 Enter";
    keys += " Enter Enter";
    write_host_file(kit.dir + "/keys", keys);
    Measured m = run_in({program.empty() ? kit.dir + "/kit/DISK1/START.EXE" : program, "--drive", "A=" + changer,
                         "--drive", "C=" + c, "--keys", kit.dir + "/keys", "--quiet"},
                        kit.dir + "/kit/DISK1");
    if (!fs::exists(c + "/ZELVO/FIRST.INS")) m.ok = false;
    return m;
}

// The same files moved by cp and bsdtar, entry by entry.
Measured peer(const Kit& kit, const std::string& c) {
    Measured m;
    std::string root = c + "/ZELVO";
    fs::create_directories(root);
    auto on_disk = [&](const std::string& name) {
        for (int d = 1; d <= kit.disks; ++d) {
            std::string p = kit.dir + "/kit/DISK" + std::to_string(d) + "/" + name;
            if (fs::exists(p)) return p;
        }
        return std::string();
    };
    for (int i = 0; i < kPlainFiles; ++i) add(&m, run_in({"cp", on_disk("PLAIN" + std::to_string(i) + ".BIN"), root + "/"}, ""));
    int index = 0;
    for (int d = 0; d < 4; ++d)
        for (int a = d; a < kArchives; a += 4, ++index) {
            std::string sub = kit.archive_dirs[index];
            std::string dir = sub.empty() ? root : root + "/" + sub;
            fs::create_directories(dir);
            std::string name = "ARCH" + std::to_string(a) + ".DAT";
            add(&m, run_in({"cp", on_disk(name), dir + "/"}, ""));
            add(&m, run_in({"bsdtar", "-xf", name}, dir));
            add(&m, run_in({"rm", name}, dir));
        }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::string before;  // the installer built before its journal
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--against" && i + 1 < argc)
            before = argv[++i];
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    PairOptions options = pair_options(&argc, argv, 5);
    // The installer flushes the target before it commits.
    options.sync_peer = true;
    std::string work = make_temp_dir("bench-install");
    Kit kit = make_kit(work);
    std::printf("kit: %d archives of %zu MB (%d files), %d plain files of %zu MB, on %d diskette folders\n",
                kArchives, kArchiveBytes >> 20, kArchives * kFilesPerArchive, kPlainFiles, kPlainBytes >> 20,
                kit.disks);
    std::string c_install = work + "/c-install", c_peer = work + "/c-peer", c_old = work + "/c-old";
    auto clear = [](const std::string& c) {
        return [c] {
            remove_tree_host(c);
            fs::create_directories(c);
        };
    };
    Side ours{"installer (journaled)", clear(c_install), [&] { return install(kit, c_install); }};
    Side cp_bsdtar{"cp + bsdtar + rm, then sync -f", clear(c_peer),
                   peer_run(options, c_peer, [&] { return peer(kit, c_peer); })};
    Side old{"installer before the journal, sync -f", clear(c_old),
             peer_run(options, c_old, [&] { return install(kit, c_old, before); })};
    PairOutcome o = run_pair(options.rounds, ours, cp_bsdtar, work);
    PairOutcome journal;
    if (o.ok && !before.empty()) journal = run_pair(options.rounds, ours, old, work);
    remove_tree_host(work);
    if (!o.ok || !journal.ok) return 1;
    report_pair("a whole installation, against cp and bsdtar doing the same (peak: the largest single process)", ours,
                cp_bsdtar, o, 0, 0);
    if (!before.empty()) report_pair("a whole installation, against the installer before its journal", ours, old, journal);
    return 0;
}
