// copy_distribution_file of one large plain file against cp of the same
// file, on the same disk, in turn: the time of each and their ratio, and
// the peak memory of each. The file is made in a temporary directory here
// and is in the page cache for both. The installer's side journals and
// commits as a run does, which flushes the drive; cp is followed by
// sync -f on the same drive.
//
//   bench_file_copy [--rounds N] [MEGABYTES]
//   bench_file_copy --step WORK    (the installer's side, run by the above)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/distribution_copy.h"
#include "bench/paired_runs.h"
#include "dos/journal/journal.h"
#include "files/file_copy.h"

namespace fs = std::filesystem;

namespace {

void write_data(const std::string& path, std::size_t megabytes) {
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

// The installer's step: the distribution in WORK/a, the target WORK/c.
int copy_step(const std::string& work) {
    distribution_copy_prepare(work, "\\ZELVO\\");
    dos_journal_start();
    copy_distribution_file("data.dbf");
    int drive = 0;
    return dos_journal_commit(&drive) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--step") return copy_step(argv[2]);
    PairOptions options = pair_options(&argc, argv, 5);
    options.sync_peer = true;  // the commit flushes the drive
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    std::string work = fs::temp_directory_path() / ("bench_copy_" + std::to_string(getpid()));
    fs::create_directories(work + "/a/DIST");
    fs::create_directories(work + "/c/ZELVO");
    fs::create_directories(work + "/peer");
    in_child([&] {
        write_data(work + "/a/DIST/DATA.DBF", megabytes);
        return 0;
    });
    std::string source = work + "/a/DIST/DATA.DBF";
    std::uintmax_t size = fs::file_size(source);

    Side ours{"copy_distribution_file",
              [&] { fs::remove(work + "/c/ZELVO/DATA.DBF"); },
              [&] {
                  Measured m = run_programs({{self_path(), "--step", work}});
                  m.ok = m.ok && fs::exists(work + "/c/ZELVO/DATA.DBF") &&
                         fs::file_size(work + "/c/ZELVO/DATA.DBF") == size;
                  return m;
              }};
    Side peer{"cp, sync -f", [&] { fs::remove(work + "/peer/DATA.DBF"); },
              peer_run(options, work, [&] { return run_programs({{"/bin/cp", source, work + "/peer/DATA.DBF"}}); })};
    PairOutcome o = run_pair(options.rounds, ours, peer, work);
    fs::remove_all(work);
    if (!o.ok) return 1;
    report_pair("one plain file of " + std::to_string(megabytes) + " MB, against cp", ours, peer, o, 0, 1.05);
    return 0;
}
