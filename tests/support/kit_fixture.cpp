// Test support: kits built by mkkit, and the headless runs on them.
#include "tests/support/kit_fixture.h"

#include <filesystem>

// Keeps everything of one test below dir: create() makes the folder, build() has mkkit fill kit/
// from the manifest, and the option builders turn what lies there into arguments for run_start().
// So create() comes first, and build() before drive_options(), which looks for the disks on the
// host. The key script is a file too, written with write_keys() before a run that names it.
bool KitFixture::create(const std::string& tag) {
    dir = make_temp_dir(tag);
    if (dir.empty()) return false;
    std::error_code ec;
    return std::filesystem::create_directories(drive_c(), ec);
}

void KitFixture::remove() {
    // dir is still empty when create() could not make the folder.
    if (!dir.empty()) remove_tree_host(dir);
}

bool KitFixture::build(const std::string& manifest, std::string* why,
                       const std::vector<std::string>& mkkit_options) {
    write_host_file(dir + "/kit.manifest", manifest);
    std::vector<std::string> args = mkkit_options;
    args.push_back(dir + "/kit.manifest");
    args.push_back(dir + "/kit");
    ProgramResult r = run_program(mkkit_binary(), args);
    if (why) *why = r.out + r.err;
    return r.status == 0;
}

std::string KitFixture::disk(int n) const { return dir + "/kit/DISK" + std::to_string(n); }

std::vector<std::string> KitFixture::drive_options() const {
    std::string changer = disk(1);
    // Stops at the first missing number, so the disks must be numbered without a gap; three give
    // DISK1:DISK2:DISK3, each with its full path.
    for (int n = 2; std::filesystem::is_directory(disk(n)); ++n) changer += ":" + disk(n);
    return {"--drive", "A=" + changer, "--drive", "C=" + drive_c()};
}

void KitFixture::write_keys(const std::string& script) const { write_host_file(keys_file(), script); }

std::vector<std::string> KitFixture::headless_options(const std::string& dump, bool keys) const {
    std::vector<std::string> args = drive_options();
    args.insert(args.end(), {"--clock", kScenarioClock});
    if (keys) args.insert(args.end(), {"--keys", keys_file()});
    if (!dump.empty()) args.insert(args.end(), {"--screen-dump", dump});
    return args;
}

std::vector<std::string> KitFixture::answers_options(const std::string& answers) const {
    std::vector<std::string> args = headless_options("", false);
    args.insert(args.end(), {"--answers", answers});
    return args;
}

ProgramResult KitFixture::run_start(const std::vector<std::string>& options, int timeout_s) const {
    return run_program(disk(1) + "/START.EXE", options, disk(1), "", timeout_s);
}
