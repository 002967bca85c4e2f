// What checking a signed kit costs: the large kit (bench/large_kit.h)
// signed by mkkit --sign and installed with its key trusted, so that its
// signature, its list and every byte read are checked (the plain files
// hashed as they are copied, each archive read once into its hash and its
// private copy), against the same kit unsigned, installed as ever. The two
// kits hold the same payload, each side installs afresh into an emptied
// target and flushes it before its commit, in turn A B A B. The goal is at
// most 1.05 times the unsigned run: the data is read anyway, and SHA-256
// with the CPU's instructions runs at gigabytes a second.
//
//   bench_signed_install [--rounds N]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "bench/large_kit.h"
#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 5);
    std::string work = make_temp_dir("bench-signed");
    std::string key = work + "/publisher.key", pub = work + "/publisher.pub";
    ProgramResult made = run_program("/usr/bin/minisign", {"-G", "-W", "-f", "-p", pub, "-s", key});
    if (made.status != 0) {
        std::fprintf(stderr, "bench_signed_install: minisign -G: %s\n", made.err.c_str());
        remove_tree_host(work);
        return 1;
    }
    Kit signed_kit = make_kit(work + "/signed", {"--sign", key});
    Kit plain_kit = make_kit(work + "/plain");
    std::printf("kit: %d archives of %zu MB (%d files), %d plain files of %zu MB, on %d diskette folders "
                "(%d unsigned)\n",
                kArchives, kArchiveBytes >> 20, kArchives * kFilesPerArchive, kPlainFiles, kPlainBytes >> 20,
                signed_kit.made.disks, plain_kit.made.disks);
    std::string c_signed = work + "/c-signed", c_plain = work + "/c-plain";
    Side checked{"signed, its key trusted", [&] { empty_folder(c_signed); },
                 [&] { return install_kit(signed_kit.made, c_signed, {"--trusted-key", pub}); }};
    Side unchecked{"the same kit unsigned", [&] { empty_folder(c_plain); },
                   [&] { return install_kit(plain_kit.made, c_plain); }};
    PairOutcome o = run_pair(options.rounds, checked, unchecked, work);
    bool same = o.ok && std::filesystem::exists(c_signed + "/ZELVO/FIRST.INS") &&
                holds_all_of(c_signed + "/ZELVO", c_plain + "/ZELVO") &&
                holds_all_of(c_plain + "/ZELVO", c_signed + "/ZELVO");
    remove_tree_host(work);
    if (!o.ok) return 1;
    if (!same) {
        std::fprintf(stderr, "bench_signed_install: the two installations differ\n");
        return 1;
    }
    report_pair("a whole installation of the large kit, signed and checked against unsigned", checked, unchecked, o,
                0, 1.05);
    return 0;
}
