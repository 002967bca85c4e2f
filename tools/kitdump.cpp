// kitdump: the inverse of mkkit. Prints a control file or "scen.set" as a
// manifest block, the descrambled text of either, or checks a whole kit;
// the table dumps are table_dump's. This file only dispatches on the option
// word and reads the one file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/control_file.h"
#include "kit/scenario_file.h"
#include "kit/kit_key.h"
#include "kit/scramble.h"
#include "platform/cp866.h"
#include "platform/host_options.h"
#include "tools/host_file.h"
#include "tools/kit_check.h"
#include "tools/manifest.h"
#include "tools/table_dump.h"

namespace fs = std::filesystem;

namespace {

// The text of --help; the format stays a literal so that it is checked.
void print_usage() {
    std::printf(
        "usage: kitdump [--kit-key 0xNN] FILE            a control file or scen.set as a manifest\n"
        "       kitdump [--kit-key 0xNN] --text FILE     its descrambled text\n"
        "       kitdump [--kit-key 0xNN] --check [--dir \\DISTR] DIR\n"
        "                                                whether the kit in DIR is consistent\n"
        "       kitdump [--kit-key 0xNN] --table FILE    a dBASE table\n"
        "       kitdump [--kit-key 0xNN] --version FILE ROW\n"
        "                                                the version a product table holds\n"
        "\n"
        "--kit-key: the scrambling key (default 0x%02X, the installer's default).\n"
        "--check prints one line per fault and exits 1 when there is any; it also reads\n"
        "every archive the installer unpacks to its end (the archive part of a\n"
        "self-extractor too), so that a bad CRC or a cut archive is named first.\n"
        "Exit status: 0 fine, 1 damaged file or faulty kit, 2 wrong call.\n",
        KIT_KEY_DEFAULT);
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "kitdump: %s\nTry kitdump --help.\n", what.c_str());
    return 2;
}

// The larger of the two formats kitdump reads as text.
constexpr uint64_t TEXT_FILE_LIMIT = std::max<uint64_t>(CONTROL_FILE_LIMIT, SCENARIO_FILE_LIMIT);

bool read_descrambled(const std::string& path, std::string* data) {
    std::string why;
    if (!read_input_file(path, TEXT_FILE_LIMIT, data, &why)) {
        std::fprintf(stderr, "kitdump: %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    scramble_bytes(data->data(), data->size());
    return true;
}

int dump_text(const std::string& path) {
    std::string data;
    if (!read_descrambled(path, &data)) return 1;
    std::string shown;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
        shown += data[i];
    }
    std::fputs(cp866_to_utf8(shown).c_str(), stdout);
    return 0;
}

int dump_file(const std::string& path) {
    std::string data;
    if (!read_descrambled(path, &data)) return 1;
    std::string name = fs::path(path).filename().string();
    const std::string tag = SCENARIO_TAG;
    bool scenario = data.compare(0, tag.size(), tag) == 0 || kit_upper(name) == "SCEN.SET";
    KitParseError why{};
    if (scenario) {
        if (data.size() >= SCENARIO_FILE_LIMIT) {
            std::fprintf(stderr, "kitdump: %s: %zu bytes, the installer takes less than %u\n", path.c_str(),
                         data.size(), static_cast<unsigned>(SCENARIO_FILE_LIMIT));
            return 1;
        }
        ScenarioFile s;
        if (parse_scenario_text(data.c_str(), &s, &why) != 0) {
            std::fprintf(stderr, "kitdump: %s: damaged at line %d: %s\n", path.c_str(), why.line, why.reason);
            return 1;
        }
        std::fputs(format_scenario(scenario_from_parsed(s)).c_str(), stdout);
        return 0;
    }
    if (data.size() >= CONTROL_FILE_LIMIT) {
        std::fprintf(stderr, "kitdump: %s: %zu bytes, the installer takes less than %u\n", path.c_str(), data.size(),
                     static_cast<unsigned>(CONTROL_FILE_LIMIT));
        return 1;
    }
    ControlFile c;
    if (parse_control_text(data.c_str(), &c, &why) != 0) {
        std::fprintf(stderr, "kitdump: %s: damaged at line %d: %s\n", path.c_str(), why.line, why.reason);
        return 1;
    }
    std::fputs(format_control(control_from_parsed(c, name)).c_str(), stdout);
    return 0;
}

int check(int argc, char** argv) {
    std::string distribution, dir;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            distribution = argv[++i];
        else if (dir.empty() && argv[i][0] != '-')
            dir = argv[i];
        else
            return usage_error(std::string("--check: unexpected ") + argv[i]);
    }
    if (dir.empty()) return usage_error("--check needs DIR");
    std::vector<std::string> faults;
    std::string summary;
    int result = check_kit(dir, distribution, &faults, &summary, true);
    for (const std::string& f : faults) std::printf("%s\n", f.c_str());
    if (result != 0) return 1;
    std::printf("%s: consistent: %s\n", dir.c_str(), summary.c_str());
    return 0;
}

int run(int argc, char** argv) {
    int i = 1;
    while (i < argc && std::strcmp(argv[i], "--kit-key") == 0) {
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        int key = parse_kit_key(v);
        if (key < 0) return usage_error(kit_key_error(v != nullptr ? v : ""));
        host_options.kit_key = key;
        i += 2;
    }
    if (i >= argc) return usage_error("nothing to do");
    std::string word = argv[i];
    int rest_argc = argc - i - 1;
    char** rest = argv + i + 1;
    if (word == "--help") {
        print_usage();
        return 0;
    }
    if (word == "--check") return check(rest_argc, rest);
    if (word == "--table") return kitdump_table(rest_argc, rest);
    if (word == "--version") {
        if (rest_argc == 0) {
            std::printf("kitdump %s\n", ZEL_VERSION);
            return 0;
        }
        return kitdump_version(rest_argc, rest);
    }
    if (word == "--text") {
        if (rest_argc != 1) return usage_error("--text takes one FILE");
        return dump_text(rest[0]);
    }
    if (word.size() > 1 && word[0] == '-') return usage_error("unknown option " + word);
    if (rest_argc != 0) return usage_error("one FILE at a time");
    return dump_file(word);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever the file system throws at the library routines is one line
    // and a failure, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kitdump: %s\n", e.what());
        return 1;
    }
}
