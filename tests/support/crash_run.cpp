// Test support: the families of crash_run.h and the check of each state.
#include "tests/support/crash_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "host/host_calls.h"
#include "host/host_key.h"
#include "host/sandbox.h"
#include "tests/support/crash_states.h"
#include "tests/support/install_child.h"
#include "tests/support/install_scenario.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

// Archives of each policy, a plain file copied only when missing, month
// directories, component files, a clean-up name and a second diskette.
const char* kCrashManifest = R"(distribution \
diskette 6K
payload ZELVO.EXE file payload/ZELVO.EXE
payload README.L00 file payload/README.L00
payload BASE.DAT folder payload/base
payload KEEP.LET folder payload/keep
payload UPD.DAT folder payload/upd
payload FORMS.LET folder payload/forms
control ZELVO.###
    title        Сбой питания
    kb-fresh     100
    kb-update    80
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    disk1        ZELVO.###
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         base.dat replace
    file         keep.let keep
    month        M00 id 2 parent 1
    file         forms.let keep
    file         readme.l00 keep
    dir          DATA\ id 4 parent 1
    file         upd.dat replace
    cleanup      \ZELVO\SETUP.TMP
    server-file  SERVER.ID
    version      1
)";

const char* kSingle = "target = C:\\ZELVO\nnetwork = no\n";
const char* kServer = "target = F:\\ZELVO\nnetwork = yes\nstation = server\n";

struct Crash {
    InstallScenario s;
    std::string f() const { return s.kit.dir + "/f"; }
    std::vector<std::string> roots() const { return {s.kit.drive_c(), f()}; }
    std::string answers() const { return s.kit.dir + "/site.ans"; }

    std::vector<std::string> options() const {
        std::vector<std::string> a = s.kit.answers_options(answers());
        a.insert(a.end(), {"--drive", "F=" + f(), "--quiet"});
        return a;
    }
    ProgramResult run() { return s.kit.run_start(options(), 60); }

    bool crash_kit(std::string* why) {
        s.payload("ZELVO.EXE", std::string(5000, 'Z'));
        s.payload("README.L00", "readme");
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "12"));
        s.payload("base/NOTE.TXT", "base");
        s.payload("base/SETUP.TMP", "temporary");
        for (const char* name : kComponentFiles) s.payload(std::string("base/") + name, std::string("component ") + name);
        s.payload("keep/KEEP.TXT", "kept 1");
        s.payload("upd/CHANGES.TXT", "what changed in this version\n");
        s.payload("upd/UPD.TXT", std::string(3000, 'u'));
        s.payload("forms/PLAT.FRM", "form");
        return s.build(kCrashManifest, why);
    }
    bool program_kit(std::string* why) {
        s.payload("BASE.DAT", "#!/bin/sh\necho made > MADE.TXT\n/bin/mkdir SUB\necho inside > SUB/IN.TXT\n");
        s.payload("KEEP.LET", "#!/bin/sh\nexit 0\n");
        return s.build(kProgramsKitManifest, why);
    }
    // What the people who use the package made since it was installed.
    void used(const std::string& drive) {
        std::string root = drive == "F" ? f() : s.kit.drive_c();
        write_host_file(root + "/ZELVO/ZELVO.NTX", "index");
        write_host_file(root + "/ZELVO/KEEP.TXT", "worked on");
        write_host_file(root + "/ZELVO/SETUP.TMP", "temporary");
        fs::create_directories(root + "/ZELVO/DATA");
        write_host_file(root + "/ZELVO/DATA/USER.DAT", "precious");
    }
};

// Lays out the kit and the drives before the recorded run; "" or why not.
std::string lay_out(Crash& c, CrashFamily family) {
    std::string why;
    fs::create_directories(c.f());
    if (family == CrashFamily::kit_program) {
        if (sandbox_check(&why) != 0) return "no sandbox here: " + why;
        if (!c.program_kit(&why)) return "mkkit: " + why;
    } else if (!c.crash_kit(&why)) {
        return "mkkit: " + why;
    }
    bool server = family == CrashFamily::server_fresh || family == CrashFamily::server_update;
    write_host_file(c.answers(), server ? kServer : kSingle);
    c.s.put_c("CONFIG.SYS", "FILES=40\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n");
    c.s.put_c("USERS/MINE.TXT", "a user's own file");
    if (family == CrashFamily::update || family == CrashFamily::server_update) {
        ProgramResult r = c.run();
        if (r.status != 0) return "the installation to update: " + r.err;
        c.used(server ? "F" : "C");
        c.s.put_c("AUTOEXEC.BAT", "@ECHO OFF\r\nLH C:\\DOS\\SHARE.EXE /L:40\r\n");
    }
    return "";
}

// The files a state is written as are new ones: the identities the
// journals recorded (I records) are given the inodes and birth times of
// the files that now stand for the recorded ones, each line sealed again
// in its chain, so that the next run meets the objects it made, as after a
// real power cut. A line that was not sealed as it must be, and all after
// it, stay as they are: damage stays damage.
void carry_identities(const CrashTree& tree, const std::map<std::size_t, std::string>& written,
                      const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        std::string path = root + "/INS_JRNL.$$$";
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string text = read_host_file(path), out;
        JournalSeal old_chain, new_chain;
        std::string no_key;
        if (!journal_seal_begin(&old_chain, &no_key) || !journal_seal_begin(&new_chain, &no_key)) continue;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = text.substr(at, end - at + 1);
            std::size_t star = line.rfind(" *");
            if (star == std::string::npos) break;
            std::string body = line.substr(0, star);
            if (journal_file_line(&old_chain, body) != line) break;
            std::vector<std::string> f;
            for (std::size_t p = 0, q; p <= body.size(); p = q + 1) {
                q = body.find(' ', p);
                if (q == std::string::npos) q = body.size();
                f.push_back(body.substr(p, q - p));
            }
            auto node = f.size() == 6 && f[0] == "I" ? tree.inodes.find(std::stoull(f[3])) : tree.inodes.end();
            auto now = node == tree.inodes.end() ? written.end() : written.find(node->second);
            struct stat made;
            if (now != written.end() && lstat(now->second.c_str(), &made) == 0) {
                int fd = open(now->second.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
                struct stat id;
                struct timespec birth {};
                bool has_birth = false;
                if (fd < 0 || host_calls.identity(fd, &id, &birth, &has_birth) != 0) has_birth = false;
                if (fd >= 0) close(fd);
                body = "I " + f[1] + " " + std::to_string(made.st_dev) + " " + std::to_string(made.st_ino) + " " + f[4] +
                       " " + (has_birth ? journal_file_time(birth) : std::string("-"));
            }
            out += journal_file_line(&new_chain, body);
        }
        out += text.substr(at);
        write_host_file(path, out);
    }
}

// The calls at the end of a run that its commit and clean-up take, each a
// state of its own in every check.
constexpr std::size_t kCommitCalls = 40;

TreeCompare as_compared() {
    TreeCompare how;
    how.directory_times = false;
    how.left_out = {".", "INS_INFO.$$$"};
    return how;
}

std::vector<TreeState> trees_of(const std::vector<std::string>& roots) {
    std::vector<TreeState> t;
    for (const std::string& r : roots) t.push_back(tree_state(r));
    return t;
}

std::string differences(const std::vector<TreeState>& expected, const std::vector<TreeState>& now) {
    std::string out;
    for (std::size_t i = 0; i < expected.size(); ++i) out += tree_differences(expected[i], now[i], as_compared());
    return out;
}

// The next run's recovery, as its start does it, in this process.
std::vector<DosJournalFinding> recover(const std::vector<std::string>& roots) {
    dos_map_drive(2, {roots[0]});
    dos_map_drive(5, {roots[1]});
    std::vector<DosJournalFinding> found = dos_journal_recover();
    dos_reset_drives();
    return found;
}

// The next real run on a recovered state ends as the kit ends on that tree
// (`expected`: installed over the old one; over the new one what a run
// there did), over no file left empty that the kit holds full, and with
// every user file there.
void next_run(Crash& c, const std::vector<TreeState>& before, const std::vector<TreeState>& after,
              const ProgramResult& expected, const std::string& what) {
    ProgramResult r = c.run();
    EXPECT_EQ(r.status, expected.status) << what << ": the next run\n" << r.err;
    if (expected.status != 0) {
        EXPECT_EQ(r.err, expected.err) << what;
    }
    std::vector<TreeState> now = trees_of(c.roots());
    for (std::size_t i = 0; i < now.size(); ++i) {
        for (const auto& [path, e] : after[i])
            if (e.kind == 'f' && !e.content.empty() && path != "INS_INFO.$$$") {
                EXPECT_TRUE(now[i].count(path) && !now[i][path].content.empty())
                    << what << ": " << path << " is empty or gone after the next run";
            }
        for (const auto& [path, e] : before[i])
            if (e.kind == 'f' && after[i].count(path)) {
                EXPECT_TRUE(now[i].count(path)) << what << ": " << path << " lost";
            }
        for (const auto& [path, e] : now[i])
            EXPECT_FALSE(path.rfind("INS_JRNL", 0) == 0 || path.rfind("INS_KEEP", 0) == 0) << what << ": " << path;
    }
}

}  // namespace

const char* crash_family_name(CrashFamily family) {
    switch (family) {
    case CrashFamily::update: return "an update on C:";
    case CrashFamily::fresh: return "a fresh installation on C:";
    case CrashFamily::server_fresh: return "a server's fresh installation on F: with C:";
    case CrashFamily::server_update: return "a server's update on F: with C:";
    case CrashFamily::kit_program: return "a kit program's run";
    }
    return "";
}

CrashCounts crash_check_family(CrashFamily family, std::size_t samples, std::size_t run_every) {
    CrashCounts counts;
    Crash c;
    EXPECT_TRUE(c.s.create("crash"));
    unsigned char key[host_key_size];
    std::string no_key;
    EXPECT_TRUE(host_key(key, &no_key)) << no_key;
    counts.skipped = lay_out(c, family);
    if (!counts.skipped.empty()) {
        c.s.remove();
        return counts;
    }
    std::vector<std::string> roots = c.roots();
    CrashTree tree = crash_tree_scan(roots);
    std::vector<TreeState> before = trees_of(roots);
    std::string log = c.s.kit.dir + "/calls";
    InstallChild recorded = run_installer_in_child(
        c.s.kit.disk(1), c.options(), [&] { crash_record_start(roots, log); }, c.s.kit.dir);
    EXPECT_EQ(recorded.status, 0) << recorded.err << c.s.log();
    std::vector<TreeState> after = trees_of(roots);
    // How the kit ends on the installed tree (an update refused over an
    // installation never used, say); on the old one it installs.
    ProgramResult on_new = c.run(), on_old;
    on_old.status = 0;
    std::vector<CrashOp> ops = crash_record_read(log);
    counts.calls = ops.size();
    std::size_t n = ops.size(), applied = 0, checked = 0;
    // States spread over the run, and every one of its end, where the
    // commit and its clean-up fall.
    std::set<std::size_t> cuts;
    for (std::size_t j = 0; samples == 0 ? j <= n : j < samples; ++j) cuts.insert(samples <= 1 ? j : j * n / (samples - 1));
    for (std::size_t k = n > kCommitCalls ? n - kCommitCalls : 0; k <= n; ++k) cuts.insert(k);
    for (std::size_t k : cuts) {
        if (::testing::Test::HasFailure()) break;
        crash_tree_apply(&tree, ops, applied, k);
        applied = k;
        for (CrashModel model : {CrashModel::ordered, CrashModel::torn}) {
            std::string what = std::string(crash_family_name(family)) + ", cut after call " + std::to_string(k) +
                               " of " + std::to_string(n) + (model == CrashModel::torn ? ", appends torn" : "");
            carry_identities(tree, crash_tree_write(tree, roots, model, static_cast<unsigned>(k)), roots);
            for (const DosJournalFinding& f : recover(roots))
                EXPECT_TRUE(f.what == DosJournalFinding::ROLLED_BACK || f.what == DosJournalFinding::COMMITTED ||
                            f.what == DosJournalFinding::EMPTY)
                    << what << ": " << f.what << " " << f.reason;
            std::vector<TreeState> now = trees_of(roots);
            std::string from_old = differences(before, now), from_new = differences(after, now);
            bool is_old = from_old.empty(), is_new = from_new.empty();
            EXPECT_TRUE(is_old || is_new) << what << "\nagainst the old tree:\n" << from_old << "against the new:\n"
                                          << from_new;
            ++counts.states;
            counts.old_tree += is_old ? 1 : 0;
            counts.new_tree += is_new && !is_old ? 1 : 0;
            if (run_every > 0 && checked++ % run_every == 0 && !::testing::Test::HasFailure()) {
                next_run(c, before, after, is_old ? on_old : on_new, what);
                ++counts.next_runs;
            }
        }
    }
    c.s.remove();
    return counts;
}
