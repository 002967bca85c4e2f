// What the receipt costs: the large kit (bench/large_kit.h) installed by
// the installer as it is, which keeps the SHA-256 of every byte the run
// writes and writes the receipt at its commit, against the same kit whose
// START.EXE is the installer built without them (start_without_receipt,
// a build of the benchmark only). Then the same kit signed and installed
// with its key trusted, receipt and all, against it unsigned without the
// receipt: what the two together cost. Each side installs afresh into an
// emptied target and flushes it before its commit, in turn A B A B.
//
//   bench_receipt [--rounds N]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "bench/large_kit.h"
#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

namespace {

// True when the two installations hold the same files (each receipt
// apart).
bool same_trees(const std::string& a, const std::string& b) {
    std::filesystem::remove(a + "/ZELVO/INS_LIST.$$$");
    return std::filesystem::exists(a + "/ZELVO/FIRST.INS") && holds_all_of(a + "/ZELVO", b + "/ZELVO") &&
           holds_all_of(b + "/ZELVO", a + "/ZELVO");
}

}  // namespace

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 5);
    std::string work = make_temp_dir("bench-receipt");
    std::string without = std::string(TEST_BINARY_DIR) + "/start_without_receipt";
    std::string key = work + "/publisher.key", pub = work + "/publisher.pub";
    ProgramResult made = run_program("/usr/bin/minisign", {"-G", "-W", "-f", "-p", pub, "-s", key});
    if (!std::filesystem::exists(without) || made.status != 0) {
        std::fprintf(stderr, "bench_receipt: needs %s and minisign -G: %s\n", without.c_str(), made.err.c_str());
        remove_tree_host(work);
        return 1;
    }
    Kit kit = make_kit(work + "/kit");
    Kit bare = make_kit(work + "/bare", {"--installer", without});
    Kit signed_kit = make_kit(work + "/signed", {"--sign", key});
    std::printf("kit: %d archives of %zu MB (%d files), %d plain files of %zu MB, on %d diskette folders\n", kArchives,
                kArchiveBytes >> 20, kArchives * kFilesPerArchive, kPlainFiles, kPlainBytes >> 20, kit.made.disks);
    std::string c_kept = work + "/c-kept", c_bare = work + "/c-bare", c_signed = work + "/c-signed";
    Side kept{"with its receipt", [&] { empty_folder(c_kept); }, [&] { return install_kit(kit.made, c_kept); }};
    Side plain{"built without the receipt", [&] { empty_folder(c_bare); },
               [&] { return install_kit(bare.made, c_bare); }};
    Side both{"signed, checked, with its receipt", [&] { empty_folder(c_signed); },
              [&] { return install_kit(signed_kit.made, c_signed, {"--trusted-key", pub}); }};
    PairOutcome receipt = run_pair(options.rounds, kept, plain, work);
    bool receipt_same = receipt.ok && same_trees(c_kept, c_bare);
    PairOutcome together = receipt_same ? run_pair(options.rounds, both, plain, work) : PairOutcome{};
    bool together_same = together.ok && std::filesystem::exists(c_signed + "/ZELVO/FIRST.INS") &&
                         same_trees(c_signed, c_bare);
    remove_tree_host(work);
    if (!receipt_same || !together_same) {
        std::fprintf(stderr, "bench_receipt: a run failed, or the installations differ\n");
        return 1;
    }
    report_pair("a whole installation of the large kit, with its receipt against built without it", kept, plain,
                receipt, 0, 0);
    report_pair("the same, signed and checked with its receipt, against unsigned without it", both, plain, together, 0,
                0);
    return 0;
}
