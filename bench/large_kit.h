// The large kit of the installation benchmarks: 32 ZIP archives of about
// 3 MB (the 544 files they hold, spread over the directories of the entry
// table) and 4 plain files of 1 MB, laid by mkkit over diskette folders of
// 20 MB. The entry table holds at most 40 entries, so most of the kit's
// files travel inside its archives, as in the real kits. Its payload is
// the same bytes every time it is made.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "tests/support/run_program.h"

constexpr int kArchives = 32;
constexpr int kFilesPerArchive = 17;
constexpr int kPlainFiles = 4;
constexpr std::size_t kArchiveBytes = 3u << 20;
constexpr std::size_t kPlainBytes = 1u << 20;

inline void write_bytes(const std::filesystem::path& path, std::size_t size, std::mt19937& random) {
    std::filesystem::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    // Half random, half text, so the archives compress a little.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = i % 2 ? static_cast<char>(random()) : 'a' + i % 23;
    write_host_file(path.string(), bytes);
}

struct Kit {
    BenchKit made;
    std::vector<std::string> archive_dirs;  // host folder under the root for each archive
};

// The kit in work/kit, its payload in work/payload, built with mkkit's
// `options`.
inline Kit make_kit(const std::string& work, const std::vector<std::string>& options = {}) {
    Kit kit;
    std::mt19937 random(11);
    std::string manifest = "distribution \\\ndiskette 20480K\nrelease bench\n";
    std::string entries;
    const char* dirs[] = {"", "DATA\\", "FORMS\\", "SPR\\"};
    for (int i = 0; i < kPlainFiles; ++i) {
        std::string name = "PLAIN" + std::to_string(i) + ".BIN";
        write_bytes(work + "/payload/" + name, kPlainBytes, random);
        manifest += "payload " + name + " file payload/" + name + "\n";
        entries += "    file plain" + std::to_string(i) + ".bin keep\n";
    }
    for (int d = 0; d < 4; ++d) {
        if (d > 0) entries += std::string("    dir ") + dirs[d] + " id " + std::to_string(d + 1) + " parent 1\n";
        for (int a = d; a < kArchives; a += 4) {
            std::string name = "ARCH" + std::to_string(a) + ".DAT";
            for (int f = 0; f < kFilesPerArchive; ++f)
                write_bytes(work + "/payload/a" + std::to_string(a) + "/F" + std::to_string(a) + "_" +
                                std::to_string(f) + ".TXT",
                            kArchiveBytes / kFilesPerArchive, random);
            manifest += "payload " + name + " folder payload/a" + std::to_string(a) + "\n";
            entries += "    file arch" + std::to_string(a) + ".dat replace\n";
            std::string sub = dirs[d];
            if (!sub.empty()) sub.pop_back();
            kit.archive_dirs.push_back(sub);
        }
    }
    manifest += "control BIG.###\n    title Большой комплект\n    kb-fresh 1000\n    kb-update 1000\n"
                "    product stand55b.dbf\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n" + entries;
    kit.made = bench_kit(work, manifest, options);
    return kit;
}
