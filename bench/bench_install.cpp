// The time and peak memory of a whole installation of a large kit, against
// the same copying and extracting done by cp and bsdtar in the same run.
// The kit: 32 ZIP archives of about 3 MB (the 544 files they hold, spread
// over the directories of the entry table) and 4 plain files of 1 MB,
// laid by mkkit over diskette folders of 20 MB. The entry table holds at
// most 40 entries, so most of the kit's files travel inside its archives,
// as in the real kits. The peer does for every entry what the installer
// does: a plain file is copied into the root; an archive is copied into
// its directory, extracted there by bsdtar and removed.
//
//   bench_install [REPEATS]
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

Measure install(const Kit& kit, const std::string& c) {
    std::string changer;
    for (int d = 1; d <= kit.disks; ++d) changer += (d > 1 ? ":" : "") + kit.dir + "/kit/DISK" + std::to_string(d);
    std::string keys = "Enter Enter";
    for (int d = 2; d <= kit.disks; ++d) keys += " F4 Enter";
    keys += " Enter Enter";
    write_host_file(kit.dir + "/keys", keys);
    Measure m;
    run({kit.dir + "/kit/DISK1/START.EXE", "--drive", "A=" + changer, "--drive", "C=" + c, "--keys",
         kit.dir + "/keys", "--quiet"},
        kit.dir + "/kit/DISK1", "", &m);
    if (!fs::exists(c + "/ZELVO/FIRST.INS")) m.ok = false;
    return m;
}

// The same files moved by cp and bsdtar, entry by entry.
Measure peer(const Kit& kit, const std::string& c) {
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
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string work = make_temp_dir("bench-install");
    Kit kit = make_kit(work);
    std::printf("kit: %d archives of %zu MB (%d files), %d plain files of %zu MB, on %d diskette folders\n",
                kArchives, kArchiveBytes >> 20, kArchives * kFilesPerArchive, kPlainFiles, kPlainBytes >> 20,
                kit.disks);
    Measure best_install{1e9, 0}, best_peer{1e9, 0};
    for (int i = 0; i < repeats; ++i) {
        for (const char* side : {"install", "peer"}) {
            std::string c = work + "/c-" + side;
            remove_tree_host(c);
            fs::create_directories(c);
            Measure m = std::string(side) == "install" ? install(kit, c) : peer(kit, c);
            if (!m.ok) {
                std::fprintf(stderr, "%s run failed\n", side);
                remove_tree_host(work);
                return 1;
            }
            Measure& best = std::string(side) == "install" ? best_install : best_peer;
            best.seconds = std::min(best.seconds, m.seconds);
            best.peak_kb = std::max(best.peak_kb, m.peak_kb);
        }
    }
    std::printf("installer:     %7.3f s, peak %6ld KB\n", best_install.seconds, best_install.peak_kb);
    std::printf("cp + bsdtar:   %7.3f s, peak %6ld KB (largest single process)\n", best_peer.seconds,
                best_peer.peak_kb);
    std::printf("ratio installer / peer: time %.2f, peak memory %.2f (best of %d runs)\n",
                best_install.seconds / best_peer.seconds,
                static_cast<double>(best_install.peak_kb) / static_cast<double>(best_peer.peak_kb), repeats);
    remove_tree_host(work);
    return 0;
}
