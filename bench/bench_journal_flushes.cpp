// What a journal that survives a power cut costs: this installer against
// another build of it (the one before its records were flushed ahead of
// their changes and sealed, given with --against), doing the same work on
// the same kit from the same state, in turn A B A B. Two runs: the large
// kit's whole installation (32 archives of 17 files and 4 plain files of
// 1 MB, as bench_install's) onto an empty drive, and an update that
// replaces 2,000 installed files (4 archives of 500 files of 2 KB each,
// over an installation of the same kit). Neither side gets a flush of its
// own beyond what the installer does; before every run (not timed) the
// drive is laid out afresh and flushed.
//
//   bench_journal_flushes --against START [--rounds N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

struct Kit {
    std::string dir;
    std::string disks;  // the changer of A:
    std::string start;  // the kit's own START.EXE
};

void write_bytes(const std::string& path, std::size_t size, std::mt19937& random) {
    fs::create_directories(fs::path(path).parent_path());
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = i % 2 ? static_cast<char>(random()) : 'a' + i % 23;
    write_host_file(path, bytes);
}

// A kit of `archives` archives of `files` files of `size` bytes, spread
// over four directories, and `plain` plain files of 1 MB.
Kit make_kit(const std::string& dir, int archives, int files, std::size_t size, int plain) {
    std::mt19937 random(11);
    std::string manifest = "distribution \\\ndiskette 20480K\n", entries;
    for (int i = 0; i < plain; ++i) {
        std::string name = "PLAIN" + std::to_string(i) + ".BIN";
        write_bytes(dir + "/payload/" + name, 1u << 20, random);
        manifest += "payload " + name + " file payload/" + name + "\n";
        entries += "    file plain" + std::to_string(i) + ".bin keep\n";
    }
    // The sample kit's product table and settings go with the first
    // archive: an update reads the installed version from them.
    for (const char* table : {"STAND55B.DBF", "PATHS.DBF"}) {
        fs::create_directories(dir + "/payload/a0");
        fs::copy_file(std::string(TEST_SOURCE_DIR) + "/examples/zelvo/payload/base/" + table,
                      dir + "/payload/a0/" + table, fs::copy_options::overwrite_existing);
    }
    const char* dirs[] = {"", "DATA\\", "FORMS\\", "SPR\\"};
    for (int d = 0; d < 4; ++d) {
        if (d > 0) entries += std::string("    dir ") + dirs[d] + " id " + std::to_string(d + 1) + " parent 1\n";
        for (int a = d; a < archives; a += 4) {
            std::string name = "ARCH" + std::to_string(a) + ".DAT";
            for (int f = 0; f < files; ++f)
                write_bytes(dir + "/payload/a" + std::to_string(a) + "/F" + std::to_string(a) + "_" + std::to_string(f) +
                                ".TXT",
                            size, random);
            manifest += "payload " + name + " folder payload/a" + std::to_string(a) + "\n";
            entries += "    file arch" + std::to_string(a) + ".dat replace\n";
        }
    }
    manifest += "control BIG.###\n    title Большой комплект\n    kb-fresh 1000\n    kb-update 1000\n"
                "    flags may-overlay\n    product stand55b.dbf\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n" +
                entries + "    version 1\n";
    write_host_file(dir + "/kit.manifest", manifest);
    ProgramResult r = run_program(mkkit_binary(), {dir + "/kit.manifest", dir + "/kit"}, "", "", 600);
    if (r.status != 0) {
        std::fprintf(stderr, "mkkit failed: %s%s\n", r.out.c_str(), r.err.c_str());
        std::exit(1);
    }
    Kit kit{dir, "", dir + "/kit/DISK1/START.EXE"};
    for (int d = 1; fs::is_directory(dir + "/kit/DISK" + std::to_string(d)); ++d)
        kit.disks += (d > 1 ? ":" : "") + dir + "/kit/DISK" + std::to_string(d);
    write_host_file(dir + "/site.ans", "target = C:\\ZELVO\nnetwork = no\n");
    return kit;
}

// The installer `program` installing the kit onto `c`, unattended.
Measured install(const Kit& kit, const std::string& program, const std::string& c) {
    Measured m = run_programs({{program, "--drive", "A=" + kit.disks, "--drive", "C=" + c, "--answers",
                                kit.dir + "/site.ans", "--quiet"}},
                              kit.dir + "/kit/DISK1");
    if (!fs::exists(c + "/ZELVO/PLAIN0.BIN") && !fs::exists(c + "/ZELVO/F0_0.TXT")) m.ok = false;
    return m;
}

void copy_tree(const std::string& from, const std::string& to) {
    remove_tree_host(to);
    run_programs({{"/bin/cp", "-a", from, to}});
}

}  // namespace

int main(int argc, char** argv) {
    std::string before;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--against" && i + 1 < argc)
            before = argv[++i];
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    PairOptions options = pair_options(&argc, argv, 5);
    if (before.empty()) {
        std::fprintf(stderr, "usage: bench_journal_flushes --against START [--rounds N]\n");
        return 2;
    }
    std::string work = make_temp_dir("bench-flushes");
    std::printf("work folder %s\n", work.c_str());

    // The large kit, onto an empty drive.
    Kit large = make_kit(work + "/large", 32, 17, (3u << 20) / 17, 4);
    std::string c = work + "/c";
    auto empty = [c] {
        remove_tree_host(c);
        fs::create_directories(c);
    };
    Side ours{"this installer", empty, [&] { return install(large, large.start, c); }};
    Side theirs{"the one before", empty, [&] { return install(large, before, c); }};
    PairOutcome whole = run_pair(options.rounds, ours, theirs, work);

    // 2,000 files replaced over an installation of the same kit, used.
    Kit update = make_kit(work + "/update", 4, 500, 2048, 0);
    std::string installed = work + "/installed";
    fs::create_directories(installed);
    Measured first = install(update, update.start, installed);
    write_host_file(installed + "/ZELVO/ZELVO.NTX", "index");
    auto lay_out = [installed, c] { copy_tree(installed, c); };
    Side ours_update{"this installer", lay_out, [&] { return install(update, update.start, c); }};
    Side theirs_update{"the one before", lay_out, [&] { return install(update, before, c); }};
    PairOutcome replaced = first.ok ? run_pair(options.rounds, ours_update, theirs_update, work) : PairOutcome{};

    remove_tree_host(work);
    if (!whole.ok || !first.ok || !replaced.ok) return 1;
    report_pair("the large kit's whole installation, against the installer before", ours, theirs, whole, 0, 1.05);
    report_pair("an update replacing 2,000 files, against the installer before", ours_update, theirs_update, replaced,
                2000, 1.05);
    return 0;
}
