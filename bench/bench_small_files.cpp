// Many small plain files, against cp -r of the same directory, on the same
// disk, in turn: the tree copy (copy_tree, as the previous version is kept
// with it) and copy_distribution_file of each file of a directory, each
// with its time, the cost of one file, the ratio and the peak memory. The
// installer's side journals its changes and commits them as a run does,
// which flushes the drive; the peer ends with sync -f on the same drive.
//
//   bench_small_files [--rounds N] [FILES [KB]]
//   bench_small_files --tree WORK | --plain WORK FILES   (the installer's side)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/distribution_copy.h"
#include "bench/paired_runs.h"
#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "files/file_copy.h"
#include "files/tree_ops.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

std::string file_name(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05u.DAT", static_cast<unsigned>(i % 100000));
    return name;
}

// The distribution in WORK/a/DIST, drive C: WORK/c.
void map_drives(const std::string& work) {
    dos_map_drive(0, {work + "/a"});
    dos_map_drive(2, {work + "/c"});
    dos_set_drive(2);
}

// The changes of a step are committed as a run's end commits them.
int committed(bool ok) {
    int drive = 0;
    return dos_journal_commit(&drive) == 0 && ok ? 0 : 1;
}

int tree_step(const std::string& work) {
    map_drives(work);
    dos_journal_start();
    char source[] = "A:\\DIST";
    char destination[] = "C:\\SAVE";
    tree_depth = 0;
    return committed(copy_tree(source, destination, 0) == 0);
}

int plain_step(const std::string& work, std::size_t files) {
    distribution_copy_prepare(work, "\\SAVE\\");
    dos_journal_start();
    for (std::size_t i = 0; i < files; ++i) copy_distribution_file(file_name(i).c_str());
    return committed(true);
}

std::size_t count_files(const std::string& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--tree") return tree_step(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--plain") return plain_step(argv[2], std::strtoul(argv[3], nullptr, 10));
    PairOptions options = pair_options(&argc, argv, 5);
    options.sync_peer = true;  // the commit flushes the drive
    std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    std::size_t kb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
    std::string work = make_temp_dir("bench-small-files");
    fs::create_directories(work + "/a/DIST");
    fs::create_directories(work + "/c");
    in_child([&] {
        std::string bytes(kb * 1024, 'x');
        for (std::size_t i = 0; i < files; ++i) {
            bytes[i % bytes.size()] = static_cast<char>('a' + i % 26);
            write_host_file(work + "/a/DIST/" + file_name(i), bytes);
        }
        return 0;
    });
    std::string copied = work + "/c/SAVE";
    auto clear = [&] {
        remove_tree_host(copied);
        fs::create_directories(work + "/c");
    };
    auto whole = [&](Measured m) {
        m.ok = m.ok && count_files(copied) == files;
        return m;
    };
    Side peer{"cp -r, sync -f", clear, peer_run(options, work, [&] {
                  return whole(run_programs({{"/bin/cp", "-r", work + "/a/DIST", copied}}));
              })};
    Side tree{"copy_tree", clear, [&] { return whole(run_programs({{self_path(), "--tree", work}})); }};
    Side plain{"copy_distribution_file each", [&] {
                   clear();
                   fs::create_directories(copied);
               },
               [&] { return whole(run_programs({{self_path(), "--plain", work, std::to_string(files)}})); }};

    std::string what = std::to_string(files) + " plain files of " + std::to_string(kb) + " KB";
    bool ok = true;
    for (const Side* ours : {&tree, &plain}) {
        PairOutcome o = run_pair(options.rounds, *ours, peer, work);
        if (!o.ok) {
            ok = false;
            break;
        }
        report_pair(what + ", " + ours->label + " against cp -r", *ours, peer, o, static_cast<long>(files),
                    ours == &tree ? 1.2 : 0);
    }
    remove_tree_host(work);
    return ok ? 0 : 1;
}
