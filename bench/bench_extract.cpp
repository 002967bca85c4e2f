// In-process extraction by the command processor against bsdtar -xf of
// the same archive, on the same disk, in turn: one large ZIP (a hundred
// files of data that does not deflate, ten of text that does, in ten
// directories), and ZIP archives of many small files in one directory, at
// three sizes, with the cost of one file at each so that growth shows.
// Time, ratio and peak memory of each.
//
//   bench_extract [--rounds N] [--sync-peer] [MEGABYTES [FILES...]]
//   bench_extract --step WORK    (the installer's side, run by the above)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired_runs.h"
#include "dos/dos.h"
#include "shell/command.h"
#include "tests/support/archive_files.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

std::vector<ArchiveItem> large_payload(std::size_t megabytes) {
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

// `files` files of 4 KB in one directory, text that deflates a little as
// a kit's tables and forms do.
std::vector<ArchiveItem> many_payload(std::size_t files) {
    std::vector<ArchiveItem> items;
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%05u.DBF", static_cast<unsigned>(i % 100000));
        std::string data = noise(2048, static_cast<unsigned>(i + 7));
        while (data.size() < 4096) data += "ЗАПИСЬ " + std::to_string(i) + " ";
        data.resize(4096);
        items.push_back(file_item(name, data));
    }
    return items;
}

std::size_t tree_bytes(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// The installer's step: WORK/c is drive C, the archive in \WORK.
int extract_step(const std::string& work) {
    dos_map_drive(2, {work + "/c"});
    dos_set_drive(2);
    dos_chdir("\\WORK");
    if (dos_reopen_stdout("C:\\LOG.TXT", "wt") != 0) return 2;
    return run_command("PACK.EXE<< ECHO.ECH");
}

// Makes the archive in a process of its own, so that the benchmark stays
// small for the steps it starts. 0, or -1.
int make_archive(const std::string& path, const std::function<std::vector<ArchiveItem>()>& items) {
    return in_child([&] { return write_zip(path, items()) == 0 ? 0 : 1; }) == 0 ? 0 : -1;
}

// One archive against bsdtar; false when a run failed or the trees differ.
bool compare(const std::string& work, const std::string& title, const PairOptions& options, long files) {
    auto clear = [&](const std::string& dir) {
        remove_tree_host(dir);
        fs::create_directories(dir);
    };
    std::string archive = work + "/pack.zip";
    Side ours{"in-process extraction",
              [&] {
                  clear(work + "/c/WORK");
                  fs::copy_file(archive, work + "/c/WORK/PACK.EXE");
                  write_host_file(work + "/c/WORK/ECHO.ECH", "Y\r\n");
              },
              [&] { return run_programs({{self_path(), "--step", work}}); }};
    Side peer{"bsdtar -xf", [&] { clear(work + "/peer"); },
              peer_run(options, work, [&] {
                  return run_programs({{"/usr/bin/bsdtar", "-xf", archive, "-C", work + "/peer"}});
              })};
    PairOutcome o = run_pair(options.rounds, ours, peer, work);
    if (!o.ok) return false;
    std::size_t extracted = tree_bytes(work + "/c/WORK") - fs::file_size(work + "/c/WORK/PACK.EXE") -
                            fs::file_size(work + "/c/WORK/ECHO.ECH");
    if (extracted != tree_bytes(work + "/peer")) {
        std::fprintf(stderr, "%s: the extraction differs from bsdtar's\n", title.c_str());
        return false;
    }
    report_pair(title + " (" + std::to_string(fs::file_size(archive) >> 20) + " MB), against bsdtar -xf", ours, peer,
                o, files, 1.3);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--step") return extract_step(argv[2]);
    PairOptions options = pair_options(&argc, argv, 5);
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {500, 2000, 8000};
    std::string work = make_temp_dir("bench-extract");
    fs::create_directories(work + "/c/WORK");
    bool ok = true;
    if (megabytes > 0) {
        ok = make_archive(work + "/pack.zip", [&] { return large_payload(megabytes); }) == 0 &&
             compare(work, "a ZIP of " + std::to_string(megabytes) + " MB in ten directories", options, 0);
    }
    for (std::size_t files : sizes) {
        if (!ok) break;
        ok = make_archive(work + "/pack.zip", [&] { return many_payload(files); }) == 0 &&
             compare(work, "a ZIP of " + std::to_string(files) + " files of 4 KB in one directory", options,
                     static_cast<long>(files));
    }
    remove_tree_host(work);
    if (!ok) std::fprintf(stderr, "bench_extract: failed\n");
    return ok ? 0 : 1;
}
