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
// flushes the target drive once before it commits, so every peer is
// followed by `sync -f` on the target: the same durability on each side.
// The sides run in turn, A B C A B C, each into an emptied target, and
// each is given as its median time with the range of its runs.
//
//   bench_install [REPEATS] [--against START_BEFORE_THE_JOURNAL]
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

#include "tests/support/run_program.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 32;
constexpr int kFilesPerArchive = 17;
constexpr int kPlainFiles = 4;
constexpr std::size_t kArchiveBytes = 3u << 20;
constexpr std::size_t kPlainBytes = 1u << 20;

struct Measure {
    double seconds = 0;
    long peak_kb = 0;  // the largest resident set of any one process
    bool ok = true;
};

// Runs one program to its end; adds its time and raises the peak.
void run(const std::vector<std::string>& args, const std::string& dir, const std::string& input, Measure* m) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        m->ok = false;
        return;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    m->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m->peak_kb = std::max(m->peak_kb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m->ok = false;
    posix_spawn_file_actions_destroy(&actions);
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
Measure install(const Kit& kit, const std::string& c, const std::string& program = "") {
    std::string changer;
    for (int d = 1; d <= kit.disks; ++d) changer += (d > 1 ? ":" : "") + kit.dir + "/kit/DISK" + std::to_string(d);
    std::string keys = "Enter Enter";
    for (int d = 2; d <= kit.disks; ++d) keys += " F4 Enter";
    keys += " Enter Enter";
    write_host_file(kit.dir + "/keys", keys);
    Measure m;
    run({program.empty() ? kit.dir + "/kit/DISK1/START.EXE" : program, "--drive", "A=" + changer, "--drive",
         "C=" + c, "--keys", kit.dir + "/keys", "--quiet"},
        kit.dir + "/kit/DISK1", "", &m);
    if (!fs::exists(c + "/ZELVO/FIRST.INS")) m.ok = false;
    return m;
}

// The installer built before its journal flushed nothing: it is followed
// by the flush the journal makes before its commit.
Measure install_then_sync(const Kit& kit, const std::string& c, const std::string& program) {
    Measure m = install(kit, c, program);
    run({"sync", "-f", c}, "", "", &m);
    return m;
}

// The same files moved by cp and bsdtar, entry by entry.
Measure peer_run(const Kit& kit, const std::string& c) {
    Measure m;
    std::string root = c + "/ZELVO";
    fs::create_directories(root);
    auto on_disk = [&](const std::string& name) {
        for (int d = 1; d <= kit.disks; ++d) {
            std::string p = kit.dir + "/kit/DISK" + std::to_string(d) + "/" + name;
            if (fs::exists(p)) return p;
        }
        return std::string();
    };
    for (int i = 0; i < kPlainFiles; ++i)
        run({"cp", on_disk("PLAIN" + std::to_string(i) + ".BIN"), root + "/"}, "", "", &m);
    int index = 0;
    for (int d = 0; d < 4; ++d)
        for (int a = d; a < kArchives; a += 4, ++index) {
            std::string sub = kit.archive_dirs[index];
            std::string dir = sub.empty() ? root : root + "/" + sub;
            fs::create_directories(dir);
            std::string name = "ARCH" + std::to_string(a) + ".DAT";
            run({"cp", on_disk(name), dir + "/"}, "", "", &m);
            run({"bsdtar", "-xf", name}, dir, "", &m);
            run({"rm", name}, dir, "", &m);
        }
    run({"sync", "-f", c}, "", "", &m);
    return m;
}

struct Side {
    const char* name;
    std::vector<double> seconds;
    long peak_kb = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_side(const Side& s) {
    std::printf("%-34s %7.3f s (%.3f to %.3f), peak %6ld KB\n", s.name, median(s.seconds),
                *std::min_element(s.seconds.begin(), s.seconds.end()),
                *std::max_element(s.seconds.begin(), s.seconds.end()), s.peak_kb);
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 3;
    std::string before;  // the installer built before its journal
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--against" && i + 1 < argc)
            before = argv[++i];
        else
            repeats = std::max(1, std::atoi(argv[i]));
    }
    std::string work = make_temp_dir("bench-install");
    Kit kit = make_kit(work);
    std::printf("kit: %d archives of %zu MB (%d files), %d plain files of %zu MB, on %d diskette folders\n",
                kArchives, kArchiveBytes >> 20, kArchives * kFilesPerArchive, kPlainFiles, kPlainBytes >> 20,
                kit.disks);
    Side installer{"installer (journaled)", {}}, peer{"cp + bsdtar, then sync -f", {}},
        old{"installer before the journal, sync -f", {}};
    std::vector<Side*> sides = {&installer, &peer};
    if (!before.empty()) sides.push_back(&old);
    for (int i = 0; i < repeats; ++i) {
        for (Side* side : sides) {
            std::string c = work + "/c";
            remove_tree_host(c);
            fs::create_directories(c);
            Measure m = side == &installer ? install(kit, c)
                        : side == &peer    ? peer_run(kit, c)
                                           : install_then_sync(kit, c, before);
            if (!m.ok) {
                std::fprintf(stderr, "%s: run failed\n", side->name);
                remove_tree_host(work);
                return 1;
            }
            side->seconds.push_back(m.seconds);
            side->peak_kb = std::max(side->peak_kb, m.peak_kb);
        }
    }
    for (const Side* side : sides) print_side(*side);
    std::printf("ratio installer / cp + bsdtar: time %.2f, peak memory %.2f (medians of %d runs each)\n",
                median(installer.seconds) / median(peer.seconds),
                static_cast<double>(installer.peak_kb) / static_cast<double>(peer.peak_kb), repeats);
    if (!before.empty()) {
        // Each journaled run against the run of the old program next to it.
        std::vector<double> ratios;
        for (int i = 0; i < repeats; ++i) ratios.push_back(installer.seconds[i] / old.seconds[i]);
        std::printf("ratio journaled / before the journal: time %.2f (%.2f to %.2f over %d pairs), "
                    "median times %.2f; peak memory %.2f\n",
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), repeats,
                    median(installer.seconds) / median(old.seconds),
                    static_cast<double>(installer.peak_kb) / static_cast<double>(old.peak_kb));
    }
    remove_tree_host(work);
    return 0;
}
