// The time and peak memory of a whole installation of a large kit, against
// the same files put in place by cp and bsdtar in the same run. The kit:
// 32 ZIP archives of about 3 MB (the 544 files they hold, spread over the
// directories of the entry table) and 4 plain files of 1 MB, laid by mkkit
// over diskette folders of 20 MB. The entry table holds at most 40
// entries, so most of the kit's files travel inside its archives, as in
// the real kits. The peer does for every entry what the installer must
// do: a plain file is copied into the root by cp; an archive is extracted
// into its directory by one bsdtar -xf straight from the kit's diskette.
// The installer flushes the target drive before it commits, so the peer
// ends with `sync -f` on the target: the same durability on each side.
// Each pair runs in turn, A B A B, each side into an emptied target. (The
// journal's own cost is bench_update's.)
//
//   bench_install [--rounds N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 32;
constexpr int kFilesPerArchive = 17;
constexpr int kPlainFiles = 4;
constexpr std::size_t kArchiveBytes = 3u << 20;
constexpr std::size_t kPlainBytes = 1u << 20;

void write_bytes(const fs::path& path, std::size_t size, std::mt19937& random) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    // Half random, half text, so the archives compress a little.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = i % 2 ? static_cast<char>(random()) : 'a' + i % 23;
    write_host_file(path.string(), bytes);
}

struct Kit {
    BenchKit made;
    std::vector<std::string> archive_dirs;  // host folder under the root for each archive
};

Kit make_kit(const std::string& work) {
    Kit kit;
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
    kit.made = bench_kit(work, manifest);
    return kit;
}

// The same files put in place by cp and bsdtar, entry by entry, straight
// from the kit.
Measured peer(const Kit& kit, const std::string& c) {
    Measured m;
    std::string root = c + "/ZELVO";
    fs::create_directories(root);
    for (int i = 0; i < kPlainFiles; ++i)
        add_run(&m, run_in({"cp", on_diskette(kit.made, "PLAIN" + std::to_string(i) + ".BIN"), root + "/"}, ""));
    int index = 0;
    for (int d = 0; d < 4; ++d)
        for (int a = d; a < kArchives; a += 4, ++index) {
            std::string sub = kit.archive_dirs[index];
            std::string dir = sub.empty() ? root : root + "/" + sub;
            fs::create_directories(dir);
            add_run(&m, run_in({"bsdtar", "-xf", on_diskette(kit.made, "ARCH" + std::to_string(a) + ".DAT")}, dir));
        }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 5);
    // The installer flushes the target before it commits.
    options.sync_peer = true;
    std::string work = make_temp_dir("bench-install");
    Kit kit = make_kit(work);
    std::printf("kit: %d archives of %zu MB (%d files), %d plain files of %zu MB, on %d diskette folders\n",
                kArchives, kArchiveBytes >> 20, kArchives * kFilesPerArchive, kPlainFiles, kPlainBytes >> 20,
                kit.made.disks);
    std::string c_install = work + "/c-install", c_peer = work + "/c-peer";
    Side ours{"installer (journaled)", [&] { empty_folder(c_install); },
              [&] { return install_kit(kit.made, c_install); }};
    Side cp_bsdtar{"cp + bsdtar -xf, then sync -f", [&] { empty_folder(c_peer); },
                   peer_run(options, c_peer, [&] { return peer(kit, c_peer); })};
    PairOutcome o = run_pair(options.rounds, ours, cp_bsdtar, work);
    bool same = o.ok && holds_all_of(c_install + "/ZELVO", c_peer + "/ZELVO");
    remove_tree_host(work);
    if (!o.ok) return 1;
    if (!same) {
        std::fprintf(stderr, "bench_install: the installation differs from the peer's\n");
        return 1;
    }
    report_pair("a whole installation, against cp and bsdtar doing the same (peak: the largest single process)", ours,
                cp_bsdtar, o, 0, 0);
    return 0;
}
