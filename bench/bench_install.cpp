// The time and peak memory of a whole installation of the large kit
// (bench/large_kit.h), against the same files put in place by cp and
// bsdtar in the same run. The peer does for every entry what the
// installer must do: a plain file is copied into the root by cp; an
// archive is extracted into its directory by one bsdtar -xf straight from
// the kit's diskette.
// The installer flushes the target drive before it commits, so the peer
// ends with `sync -f` on the target: the same durability on each side.
// Each pair runs in turn, A B A B, each side into an emptied target. (The
// journal's own cost is bench_update's.)
//
//   bench_install [--rounds N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "bench/large_kit.h"
#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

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
