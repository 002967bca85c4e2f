// In-process extraction of a 100 MB ZIP by the command processor against
// bsdtar -xf of the same archive, in the same run, on the same disk: the
// time of each as a ratio, and the peak memory of each. The archive (a
// hundred files of data that does not deflate, ten of text that does, in
// ten directories) is made in a temporary directory here.
//
//   bench_extract [MEGABYTES]
//   bench_extract --step WORK    (the measured step, run by the above)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_measure.h"
#include "platform/command.h"
#include "platform/dos.h"
#include "tests/support/archive_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<ArchiveItem> payload(std::size_t megabytes) {
    std::vector<ArchiveItem> items;
    std::size_t each = 1 << 20;
    std::string text;
    while (text.size() < each) text += "0001 ЗЕЛВО 17.03.1998 ОПЛАТА ПО СЧЕТУ 1234.56\r\n";
    text.resize(each);
    // A megabyte of data for each megabyte of the archive, and a text file
    // for every tenth, which deflates to next to nothing.
    for (std::size_t i = 0; i < megabytes; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "D%02zu/F%05zu.DAT", i / 10, i);
        items.push_back(file_item(name, noise(each, static_cast<unsigned>(i + 1))));
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "D%02zu/T%05zu.TXT", i / 10, i);
            items.push_back(file_item(name, text));
        }
    }
    return items;
}

std::size_t tree_bytes(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// The installer's step: WORK/c is drive C, the archive in \\WORK.
int extract_step(const std::string& work) {
    dos_map_drive(2, {work + "/c"});
    dos_set_drive(2);
    dos_chdir("\\WORK");
    if (dos_reopen_stdout("C:\\LOG.TXT", "wt") != 0) return 2;
    return run_command("PACK.EXE<< ECHO.ECH");
}

// The archive, made in a process of its own so that the benchmark stays
// small for the steps it starts. 0, or -1.
int make_archive(const std::string& path, std::size_t megabytes) {
    return in_child([&] { return write_zip(path, payload(megabytes)) == 0 ? 0 : 1; }) == 0 ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--step") return extract_step(argv[2]);
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    std::string work = fs::temp_directory_path() / ("bench_extract_" + std::to_string(getpid()));
    fs::create_directories(work + "/c/WORK");
    fs::create_directories(work + "/peer");
    if (make_archive(work + "/pack.zip", megabytes) != 0) {
        std::fprintf(stderr, "bench_extract: cannot write the archive\n");
        return 1;
    }
    std::size_t zip_mb = fs::file_size(work + "/pack.zip") >> 20;

    const int runs = 3;
    auto clear = [&](const std::string& dir) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    };
    ChildMeasure ours = best_of(
        runs,
        [&] {
            clear(work + "/c/WORK");
            fs::copy_file(work + "/pack.zip", work + "/c/WORK/PACK.EXE");
            std::FILE* f = std::fopen((work + "/c/WORK/ECHO.ECH").c_str(), "wb");
            std::fputs("Y\r\n", f);
            std::fclose(f);
        },
        {self_path(), "--step", work});
    std::size_t extracted =
        tree_bytes(work + "/c/WORK") - fs::file_size(work + "/c/WORK/PACK.EXE") - fs::file_size(work + "/c/WORK/ECHO.ECH");
    ChildMeasure peer = best_of(
        runs, [&] { clear(work + "/peer"); },
        {"/usr/bin/bsdtar", "-xf", work + "/pack.zip", "-C", work + "/peer"});
    std::size_t content = tree_bytes(work + "/peer");
    bool same = extracted == content && content == (megabytes + (megabytes + 9) / 10) * (std::size_t{1} << 20);
    fs::remove_all(work);

    std::printf("in-process extraction, %zu MB ZIP: %.3f s, peak %ld KB%s\n", zip_mb, ours.seconds, ours.peak_kb,
                ours.status == 0 && same ? "" : " (incomplete!)");
    std::printf("bsdtar -xf, %zu MB ZIP:            %.3f s, peak %ld KB%s\n", zip_mb, peer.seconds, peer.peak_kb,
                peer.status == 0 ? "" : " (failed!)");
    std::printf("time ratio (ours / bsdtar): %.2f; peak memory ratio: %.2f\n", ours.seconds / peer.seconds,
                static_cast<double>(ours.peak_kb) / static_cast<double>(peer.peak_kb));
    return ours.status == 0 && peer.status == 0 && same ? 0 : 1;
}
