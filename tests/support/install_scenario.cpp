// Test support: whole installations on kits built by mkkit.
#include "tests/support/install_scenario.h"

#include <cstdlib>
#include <filesystem>

#include "host/host_key.h"
#include "tests/support/dbf_tables.h"
#include "text/cp866.h"

namespace fs = std::filesystem;

namespace {

// Lays out a kit and a drive C: as ordinary host folders, runs START.EXE of the first diskette as
// a separate process, and reads what it left behind back from files. Both public run methods only
// choose the options; start() assembles the command and first deletes the dump and the log copy
// that screens() and log() read. A kit has to be created and built before a run. Drive C: carries
// over from one run to the next, so an update can follow an installation, until clear_c() empties
// it.
constexpr const char* kLogName = "INS_INFO.$$$";

void write_with_dirs(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    write_host_file(path, bytes);
}

// The caller's own options come first and this one last, so that it wins over an earlier setting
// of the same name: "a=1" gives "ASAN_OPTIONS=a=1:verify_asan_link_order=0". Unset and empty are
// treated alike, which avoids a leading colon.
std::string asan_options() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given != nullptr && *given ? std::string(given) + ":" : "") +
           "verify_asan_link_order=0";
}

}  // namespace

// Paths are relative to `dir`, so trees from different folders compare equal when their contents
// do. Directories get entries too, so an empty one still counts as a difference. A `dir` that
// cannot be opened gives an empty tree.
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
    // Only a CR directly before an LF is dropped; a lone one stays visible, so "a\r\r\nb" becomes
    // "a\r\nb".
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

void InstallScenario::clear_c() const {
    // This removes the drive's own folder as well, hence the step that makes it again.
    fs::remove_all(kit.drive_c());
    fs::create_directories(kit.drive_c());
}

bool InstallScenario::build(const std::string& manifest, std::string* why) { return kit.build(manifest, why); }

// Two files together are 6000 bytes, more than a 4K diskette holds, so each needs its own.
// Changing the file size or the diskette size can change the number of diskettes.
bool InstallScenario::build_three_diskettes(std::string* why) {
    payload("ONE.BIN", std::string(3000, '1'));
    payload("TWO.BIN", std::string(3000, '2'));
    payload("THREE.BIN", std::string(3000, '3'));
    return build(R"(distribution \
diskette 4K
payload ONE.BIN file payload/ONE.BIN
payload TWO.BIN file payload/TWO.BIN
payload THREE.BIN file payload/THREE.BIN
control D.###
    title    Дискеты
    kb-fresh 10
    kb-update 10
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     one.bin keep
    file     two.bin keep
    file     three.bin keep
)",
                 why);
}

// The archive is packed from the whole folder payload/forms, so the form has to be written there
// before build() runs.
bool InstallScenario::build_forms_kit(std::string* why) {
    payload("forms/EAT.FRM", "new forms");
    return build(R"(distribution \
payload EAT_DY.LET folder payload/forms
control E.###
    title    Формы
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55e.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     eat_dy.let keep
    version  1
)",
                 why);
}

// The table STAND55E.DBF and the row "1" repeat the product line and the directory id in
// build_forms_kit()'s manifest; keep the two in step.
void InstallScenario::put_forms_installation(const std::string& version) const {
    clear_c();
    put_c("ZELVO/STAND55E.DBF", product_table({{"1", version}}));
    put_c("ZELVO/STAND0E.DBF", product_table({{"1", "1.0"}}));
    put_c("ZELVO/ZELVO.CDX", "index");
    put_c("ZELVO/EAT.FRM", "old forms");
}

// Unlike put_forms_installation(), this adds to whatever C: already holds. The path C:\KADRY given
// to the paths table has to match the folder that STAFF.DBF is put into below.
void InstallScenario::put_payroll_installation() const {
    put_c("ZELVO/STAND55Z.DBF", product_table({{"2", "9.5"}}));
    put_c("ZELVO/PATHS.DBF", paths_table("2026", "12", "", "C:\\KADRY"));
    put_c("ZELVO/ZARP.NTX", "index");
    put_c("ZELVO/G1998/OLD.TXT", "1998");
    put_c("ZELVO/G1999/OLD.TXT", "1999");
    put_c("ZELVO/G2026/NOW.TXT", "2026");
    put_c("KADRY/STAFF.DBF", "staff");
}

ProgramResult InstallScenario::run(const std::string& keys, const std::vector<std::string>& host_options,
                                   int timeout_s) {
    kit.write_keys(keys);
    std::vector<std::string> options = kit.headless_options(kit.dir + "/dump");
    options.insert(options.end(), host_options.begin(), host_options.end());
    return start(options, timeout_s);
}

ProgramResult InstallScenario::run_unattended(const std::vector<std::string>& host_options, int timeout_s) {
    // No dump file is asked for here, and start() deletes an old one, so screens() is empty after
    // such a run.
    std::vector<std::string> options = kit.headless_options("", false);
    options.insert(options.end(), host_options.begin(), host_options.end());
    return start(options, timeout_s);
}

ProgramResult InstallScenario::start(const std::vector<std::string>& options, int timeout_s) {
    std::error_code ec;
    fs::remove(kit.dir + "/dump", ec);
    fs::remove(kit.dir + "/log", ec);

    // The installer deletes its log at a normal end; the preloaded library
    // keeps a copy of it (the sanitizers' runtime need not come first).
    std::string preloaded = std::string(TEST_BINARY_DIR) + "/libkeep_log.so";
    // LD_PRELOAD takes a colon-separated list, searched in order: the log keeper comes first, then
    // the test's libraries.
    for (const std::string& lib : preload) preloaded += ":" + lib;
    std::vector<std::string> args = {"LD_PRELOAD=" + preloaded, "ZEL_KEEP_LOG=" + kit.dir + "/log", asan_options()};
    // env reads NAME=VALUE arguments up to the first that is not one, so the variables must
    // precede the program. A later value replaces an earlier one: an LD_PRELOAD in `environment`
    // would displace the log keeper.
    args.insert(args.end(), environment.begin(), environment.end());
    args.push_back(kit.disk(1) + "/START.EXE");
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--quiet");
    if (wrapper.empty()) return run_program("/usr/bin/env", args, kit.disk(1), "", timeout_s);
    // The first word of `wrapper` is the program and the rest go before env. As env sits inside,
    // the preloaded libraries reach the installer but not the wrapper itself.
    std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
    wrapped.push_back("/usr/bin/env");
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_program(wrapper.front(), wrapped, kit.disk(1), "", timeout_s);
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

std::string this_host_id() {
    std::string id, error;
    // On failure the error text stands in for the id, so that a failed comparison shows the
    // reason.
    return host_id(&id, &error) ? id : error;
}

std::string cp866(const std::string& utf8) { return utf8_to_cp866(utf8); }

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character further on, so overlapping matches count: "aa" occurs twice
    // in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
