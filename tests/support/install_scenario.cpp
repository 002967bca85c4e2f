// Test support: whole installations on kits built by mkkit.
#include "tests/support/install_scenario.h"

#include <cstdlib>
#include <filesystem>

#include "platform/cp866.h"
#include "tests/support/dbf_tables.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "INS_INFO.$$$";

void write_with_dirs(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    write_host_file(path, bytes);
}

std::string asan_options() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given != nullptr && *given ? std::string(given) + ":" : "") +
           "verify_asan_link_order=0";
}

}  // namespace

HostTree host_tree(const std::string& dir) {
    HostTree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), dir).string();
        tree[rel] = it->is_directory() ? "<dir>" : read_host_file(it->path().string());
    }
    return tree;
}

std::string log_text(const std::string& cp866_crlf) {
    std::string lf;
    for (std::size_t i = 0; i < cp866_crlf.size(); ++i)
        if (!(cp866_crlf[i] == '\r' && i + 1 < cp866_crlf.size() && cp866_crlf[i + 1] == '\n')) lf += cp866_crlf[i];
    return cp866_to_utf8(lf);
}

void InstallScenario::payload(const std::string& rel, const std::string& bytes) const {
    write_with_dirs(kit.dir + "/payload/" + rel, bytes);
}

void InstallScenario::put_c(const std::string& rel, const std::string& bytes) const {
    write_with_dirs(c(rel), bytes);
}

bool InstallScenario::build(const std::string& manifest, std::string* why) { return kit.build(manifest, why); }

ProgramResult InstallScenario::run(const std::string& keys, const std::vector<std::string>& host_options,
                                   int timeout_s) {
    write_host_file(kit.dir + "/keys", keys);
    std::error_code ec;
    fs::remove(kit.dir + "/dump", ec);
    fs::remove(kit.dir + "/log", ec);

    // The installer deletes its log at a normal end; the preloaded library
    // keeps a copy of it (the sanitizers' runtime need not come first).
    std::string preloaded = std::string(TEST_BINARY_DIR) + "/libkeep_log.so";
    for (const std::string& lib : preload) preloaded += ":" + lib;
    std::vector<std::string> args = {"LD_PRELOAD=" + preloaded,
                                     "ZEL_KEEP_LOG=" + kit.dir + "/log",
                                     asan_options(),
                                     kit.disk(1) + "/START.EXE"};
    for (const std::string& a : kit.drive_options()) args.push_back(a);
    for (const std::string& a : {std::string("--keys"), kit.dir + "/keys", std::string("--screen-dump"),
                                 kit.dir + "/dump", std::string("--clock"), std::string(kScenarioClock),
                                 std::string("--quiet")})
        args.push_back(a);
    args.insert(args.end(), host_options.begin(), host_options.end());
    return run_program("/usr/bin/env", args, kit.disk(1), "", timeout_s);
}

std::string InstallScenario::log() const {
    // A run that ended early left the log where it was.
    std::string path = log_left() ? c(kLogName) : kit.dir + "/log";
    return host_file_exists(path) ? log_text(read_host_file(path)) : "";
}

bool InstallScenario::log_left() const { return host_file_exists(c(kLogName)); }

std::string InstallScenario::screens() const {
    std::string path = kit.dir + "/dump";
    return host_file_exists(path) ? read_host_file(path) : "";
}

std::string product_table(const std::vector<std::pair<std::string, std::string>>& versions) {
    TestTable t;
    t.fields = {{"CODE", 'C', 3}, {"NAME", 'C', 10}, {"NOTE", 'C', 5}, {"VERS", 'C', 4}};
    for (const auto& [code, version] : versions) t.rows.push_back({code, "product", "", version});
    return build_dbf(t);
}

std::string paths_table(const std::string& year, const std::string& month, const std::string& server,
                        const std::string& personnel) {
    TestTable t;
    t.fields = {{"NAME", 'C', 20}, {"VALUE", 'C', 40}};
    t.rows = {{cp866("ТЕКУЩИЙ ГОД"), year},
              {cp866("ТЕКУЩИЙ МЕСЯЦ РАБОТЫ"), month},
              {cp866("ДИСК СЕРВЕРА"), server},
              {cp866("ПУТЬ К ЗЕЛВО-КАДРАМ"), personnel}};
    return build_dbf(t);
}

std::string cp866(const std::string& utf8) { return utf8_to_cp866(utf8); }

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
