// The whole real run of a kit of one archive, against bsdtar -xf of the
// same archive straight from the kit's diskette, in turn, both ending with
// the data on disk (the installer commits its journal with a flush; the
// peer runs sync -f on the target). The kits: one archive of a single
// 1 KB file (what every run costs besides its files), stored ZIPs of one
// large file, and ZIPs of many 4 KB files in one directory, with the cost
// of one file so that growth shows. Time, ratio and peak memory of each;
// for the kits of many files also a dry run's peak memory against the
// real run's.
//
//   bench_extract [--rounds N] [--stored MB,MB...] [--files N,N...]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "bench/paired_runs.h"
#include "tests/support/archive_files.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// `megabytes` of data that does not compress, written block by block.
void write_noise_file(const std::string& path, std::size_t megabytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint32_t x = 12345;
    for (std::size_t m = 0; m < megabytes; ++m) {
        for (char& c : block) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 23);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// `files` files of 4 KB in one directory, text that deflates a little as
// a kit's tables and forms do; their names.
std::vector<std::string> write_small_files(const std::string& dir, std::size_t files) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%05u.DBF", static_cast<unsigned>(i % 100000));
        std::string data = noise(2048, static_cast<unsigned>(i + 7));
        while (data.size() < 4096) data += "ЗАПИСЬ " + std::to_string(i) + " ";
        data.resize(4096);
        write_host_file(dir + "/" + name, data);
        names.push_back(name);
    }
    return names;
}

// A kit whose one entry is the archive `zip`, unpacked into \ZELVO\.
BenchKit archive_kit(const std::string& work, const std::string& zip) {
    std::string manifest =
        "distribution \\\ndiskette 4000000K\npayload PACK.DAT file " + zip +
        "\ncontrol PACK.###\n    title Один архив\n    kb-fresh 100\n    kb-update 100\n"
        "    product stand55b.dbf\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n    file pack.dat replace\n";
    return bench_kit(work, manifest);
}

// The goal for the peak memory against bsdtar: at most 1 MB more, and
// from 16,000 files on at most 1.05 times as much (the medians).
void report_peak_goal(const PairOutcome& o, bool many) {
    std::vector<double> ours, peer;
    for (std::size_t i = 0; i < o.a.size() && i < o.b.size(); ++i) {
        ours.push_back(static_cast<double>(o.a[i].peak_kb));
        peer.push_back(static_cast<double>(o.b[i].peak_kb));
    }
    double a = spread_of(ours).median, b = spread_of(peer).median;
    bool met = a <= b + 1024 && (!many || a <= b * 1.05);
    std::printf("  peak memory goal: at most bsdtar's + 1024 KB%s: %+.0f KB, %.2f times: %s\n",
                many ? " and 1.05 times" : "", a - b, b > 0 ? a / b : 0, met ? "met" : "not met");
}

// The kit against bsdtar; false when a run failed or the trees differ.
// `dry`: the dry run's peak against the real run's too.
bool compare(const std::string& work, const BenchKit& kit, const PairOptions& options, const std::string& title,
             long files, double goal, bool dry) {
    std::string ours_c = work + "/c", peer_c = work + "/peer";
    std::string archive = on_diskette(kit, "PACK.DAT");
    Side ours{"installer, whole run", [&] { empty_folder(ours_c); }, [&] { return install_kit(kit, ours_c); }};
    Side peer{"bsdtar -xf from the kit, sync -f", [&] { empty_folder(peer_c + "/ZELVO"); }, [&] {
                  Measured m = run_in({"bsdtar", "-xf", archive, "-C", peer_c + "/ZELVO"}, "");
                  add_run(&m, run_in({"sync", "-f", peer_c}, ""));
                  return m;
              }};
    PairOutcome o = run_pair(options.rounds, ours, peer, work);
    if (!o.ok) return false;
    if (!holds_all_of(ours_c + "/ZELVO", peer_c + "/ZELVO")) {
        std::fprintf(stderr, "%s: the installation differs from bsdtar's\n", title.c_str());
        return false;
    }
    report_pair(title + ", against bsdtar -xf", ours, peer, o, files, goal);
    report_peak_goal(o, files >= 16000);
    if (!dry) return true;
    Side plan{"dry run", [&] { empty_folder(ours_c); },
              [&] { return install_kit(kit, ours_c, {"--dry-run"}); }};
    Side real{"real run", [&] { empty_folder(ours_c); }, [&] { return install_kit(kit, ours_c); }};
    PairOutcome d = run_pair(options.rounds, plan, real, work);
    if (!d.ok) return false;
    report_pair(title + ", a dry run against the real run (peak memory goal <= 1.10)", plan, real, d, files);
    return true;
}

std::vector<std::size_t> numbers(const char* list) {
    std::vector<std::size_t> out;
    for (const char* p = list; *p;) {
        char* end;
        out.push_back(std::strtoul(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) break;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 5);
    std::vector<std::size_t> stored = {100, 1024}, many = {1000, 16000, 64000};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--stored") stored = numbers(argv[i + 1]);
        if (std::string(argv[i]) == "--files") many = numbers(argv[i + 1]);
    }
    std::string work = make_temp_dir("bench-extract");
    bool ok = true;
    {
        // One file of 1 KB: the cost of a run itself.
        fs::create_directories(work + "/one");
        write_host_file(work + "/one/README.TXT", std::string(1024, 'z'));
        ok = bsdtar_zip(work + "/pack.zip", work + "/one", {"README.TXT"}, false);
        if (ok) {
            BenchKit kit = archive_kit(work, work + "/pack.zip");
            ok = compare(work, kit, options, "a kit of one archive of one 1 KB file (goal: at most 2 ms more)", 0, 0, false);
        }
    }
    for (std::size_t mb : stored) {
        if (!ok) break;
        empty_folder(work + "/large");
        in_child([&] {
            write_noise_file(work + "/large/DATA.BIN", mb);
            return 0;
        });
        ok = bsdtar_zip(work + "/pack.zip", work + "/large", {"DATA.BIN"}, true);
        remove_tree_host(work + "/large");
        if (!ok) break;
        BenchKit kit = archive_kit(work, work + "/pack.zip");
        fs::remove(work + "/pack.zip");
        ok = compare(work, kit, options, "a kit of one stored ZIP of one " + std::to_string(mb) + " MB file", 0, 1.1, false);
    }
    for (std::size_t files : many) {
        if (!ok) break;
        empty_folder(work + "/many");
        std::vector<std::string> names = write_small_files(work + "/many", files);
        ok = bsdtar_zip(work + "/pack.zip", work + "/many", names, false);
        remove_tree_host(work + "/many");
        if (!ok) break;
        BenchKit kit = archive_kit(work, work + "/pack.zip");
        fs::remove(work + "/pack.zip");
        ok = compare(work, kit, options, "a kit of one ZIP of " + std::to_string(files) + " files of 4 KB in one directory",
                     static_cast<long>(files), 1.1, files >= 16000);
    }
    remove_tree_host(work);
    if (!ok) std::fprintf(stderr, "bench_extract: failed\n");
    return ok ? 0 : 1;
}
