// mkkit: builds a distribution from a manifest. Reads the manifest, lays the
// kit out onto diskette folders (kit_layout), then checks the result as
// kitdump --check does, so that a kit with faults is never taken for a good one.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit_key.h"
#include "platform/host_options.h"
#include "tools/host_file.h"
#include "tools/kit_check.h"
#include "tools/kit_layout.h"
#include "tools/manifest.h"

namespace fs = std::filesystem;

namespace {

// The text of --help; the format stays a literal so that it is checked.
void print_usage() {
    std::printf(
        "usage: mkkit [options] MANIFEST OUTDIR\n"
        "Builds the distribution MANIFEST describes into OUTDIR/DISK1, DISK2...\n"
        "\n"
        "  --kit-key 0xNN      scrambling key of the control files and scen.set\n"
        "                      (default 0x%02X, the installer's default)\n"
        "  --diskette SIZE     diskette capacity: 1.44M (default), 1.2M, 720K, 360K,\n"
        "                      or bytes (a K suffix counts 1024); overrides the manifest\n"
        "  --installer PATH    program written as START.EXE (default: start beside mkkit)\n"
        "  --force             replace the DISK folders of a non-empty OUTDIR\n"
        "  --allow-faults      keep a kit that kitdump --check faults, exit 0\n"
        "  --help              this text\n"
        "\n"
        "The manifest format is described in tools/MANIFEST.md.\n"
        "Exit status: 0 built, 1 error or a kit with faults, 2 wrong call.\n",
        KIT_KEY_DEFAULT);
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "mkkit: %s\n", what.c_str());
    std::fprintf(stderr, "Try mkkit --help.\n");
    return 2;
}

// A manifest is a few hundred lines; a megabyte is no manifest.
constexpr uint64_t MANIFEST_LIMIT = 1 << 20;

std::string program_folder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

int run(int argc, char** argv) {
    KitBuildOptions options;
    bool allow_faults = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help") {
            print_usage();
            return 0;
        } else if (a == "--kit-key") {
            const char* v = value();
            int key = parse_kit_key(v);
            if (key < 0) return usage_error(kit_key_error(v != nullptr ? v : ""));
            host_options.kit_key = key;
        } else if (a == "--diskette") {
            const char* v = value();
            options.diskette_bytes = v != nullptr ? parse_diskette_size(v) : 0;
            if (options.diskette_bytes == 0) return usage_error("--diskette takes 1.44M, 1.2M, 720K, 360K or bytes");
        } else if (a == "--installer") {
            const char* v = value();
            if (v == nullptr) return usage_error("--installer takes a path");
            options.installer = v;
        } else if (a == "--force") {
            options.force = true;
        } else if (a == "--allow-faults") {
            allow_faults = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return usage_error("needs MANIFEST and OUTDIR");
    if (options.installer.empty()) options.installer = program_folder() + "/start";

    std::string text, error;
    if (!read_input_file(args[0], MANIFEST_LIMIT, &text, &error)) {
        std::fprintf(stderr, "mkkit: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    KitManifest kit;
    if (parse_manifest(text, &kit, &error) != 0) {
        std::fprintf(stderr, "mkkit: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    options.manifest_dir = fs::path(args[0]).parent_path().string();

    KitLayout layout;
    if (build_kit(kit, args[1], options, &layout, &error) != 0) {
        std::fprintf(stderr, "mkkit: %s\n", error.c_str());
        return 1;
    }
    for (std::size_t k = 0; k < layout.diskettes.size(); ++k) {
        uint64_t used = 0;
        std::string names;
        for (const KitFile& f : layout.diskettes[k]) {
            if (f.counted) used += (f.size + 511) / 512 * 512;
            names += " " + f.name;
        }
        std::printf("DISK%zu: %zu files, %llu of %llu bytes:%s\n", k + 1, layout.diskettes[k].size(),
                    static_cast<unsigned long long>(used), static_cast<unsigned long long>(layout.diskette_bytes),
                    names.c_str());
    }

    std::vector<std::string> faults;
    std::string summary;
    check_kit(args[1], kit.distribution, &faults, &summary);
    for (const std::string& f : faults) std::fprintf(stderr, "mkkit: fault: %s\n", f.c_str());
    if (!faults.empty() && !allow_faults) {
        std::fprintf(stderr, "mkkit: the kit in %s has faults (kept for inspection; --allow-faults accepts them)\n",
                     args[1].c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever the file system throws at the library routines is one line
    // and a failure, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkkit: %s\n", e.what());
        return 1;
    }
}
