// copy_distribution_file of a 200 MB file against cp of the same file, in
// the same run, on the same disk: the time of each as a ratio, and the
// peak memory of each. The file is made in a temporary directory here.
//
//   bench_file_copy [MEGABYTES]
//   bench_file_copy --step WORK    (the measured step, run by the above)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_measure.h"
#include "files/file_copy.h"
#include "platform/dos.h"
#include "run/install_state.h"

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
    dos_map_drive(0, {work + "/a"});
    dos_map_drive(2, {work + "/c"});
    install_state_reset();
    install_state.source_letter = 'A';
    install_state.source_drive = 0;
    std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "\\DIST");
    install_state.target_letter = 'C';
    install_state.target_drive = 2;
    std::snprintf(install_state.control.entries[0].name, sizeof install_state.control.entries[0].name, "\\ZELVO\\");
    dos_set_drive(2);
    copy_distribution_file("data.dbf");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--step") return copy_step(argv[2]);
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    std::string work = fs::temp_directory_path() / ("bench_copy_" + std::to_string(getpid()));
    fs::create_directories(work + "/a/DIST");
    fs::create_directories(work + "/c/ZELVO");
    fs::create_directories(work + "/peer");
    in_child([&] {
        write_data(work + "/a/DIST/DATA.DBF", megabytes);
        return 0;
    });

    const int runs = 3;
    ChildMeasure ours = best_of(
        runs, [&] { fs::remove(work + "/c/ZELVO/DATA.DBF"); }, {self_path(), "--step", work});
    bool same = fs::file_size(work + "/c/ZELVO/DATA.DBF") == fs::file_size(work + "/a/DIST/DATA.DBF");
    ChildMeasure peer = best_of(
        runs, [&] { fs::remove(work + "/peer/DATA.DBF"); },
        {"/bin/cp", work + "/a/DIST/DATA.DBF", work + "/peer/DATA.DBF"});
    fs::remove_all(work);

    std::printf("copy_distribution_file, %zu MB: %.3f s, peak %ld KB%s\n", megabytes, ours.seconds, ours.peak_kb,
                same && ours.status == 0 ? "" : " (copy incomplete!)");
    std::printf("cp, %zu MB:                     %.3f s, peak %ld KB%s\n", megabytes, peer.seconds, peer.peak_kb,
                peer.status == 0 ? "" : " (failed!)");
    std::printf("time ratio (ours / cp): %.2f; peak memory ratio: %.2f\n", ours.seconds / peer.seconds,
                static_cast<double>(ours.peak_kb) / static_cast<double>(peer.peak_kb));
    return same && ours.status == 0 && peer.status == 0 ? 0 : 1;
}
