// An installation's whole life through its receipt, with the real
// programs: installed, used as the package would use it, verified,
// repaired from the same kit and uninstalled, on the sample kit, the
// network kit's server and the payroll kit; a workstation and its server
// each uninstalled on their own; CONFIG.SYS edited since; receipts that
// this host does not confirm or that name what they may not; the dry run
// of an uninstall against the real one; an update that rewrites the
// receipt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/dbf_tables.h"
#include "tests/support/install_scenario.h"
#include "tests/support/json_value.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

const char* kSingle = "target = C:\\ZELVO\nnetwork = no\n";
const char* kServer = "target = F:\\ZELVO\nnetwork = yes\nstation = server\n";
[[maybe_unused]] const char* kWorkstation = "target = F:\\ZELVO\nnetwork = yes\nstation = workstation\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The lines of `text` that start with `head`.
std::vector<std::string> lines_with(const std::string& text, const std::string& head) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(text))
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

class Receipts : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(s.create("receipts"));
        fs::create_directories(f_dir());
    }
    void TearDown() override { s.remove(); }

    std::string f_dir() const { return s.kit.dir + "/f"; }
    std::string at(const std::string& rel) const { return s.kit.dir + "/" + rel; }

    void sample_kit() {
        std::string why;
        ASSERT_TRUE(s.build(sample_kit_manifest(), &why)) << why;
    }
    void network_kit() {
        s.payload("top/TOP.TXT", "top");
        s.payload("top/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("top/PATHS.DBF", paths_table("2026", "12", "F:\\ZELVO"));
        for (const char* name : kComponentFiles) s.payload(std::string("top/") + name, name);
        s.payload("data/DATA.TXT", "data");
        s.payload("buf/BUF.TXT", "buf");
        s.payload("SERVER.ID", "server");
        std::string why;
        ASSERT_TRUE(s.build(kNetworkKitManifest, &why)) << why;
    }
    void payroll_kit() {
        s.payload("upd/STAND55Z.DBF", product_table({{"2", "9.6"}}));
        s.payload("upd/PATHS.DBF", paths_table("2026", "12"));
        s.payload("upd/NEW.TXT", "new");
        s.payload("upd/ZARP/RATES.TXT", "rates");
        std::string why;
        ASSERT_TRUE(s.build(kPayrollKitManifest, &why)) << why;
    }

    // START.EXE of diskette 1 with the drives (A: the kit, C: and F:, or
    // another C: for a second machine), the fixed clock and `more`.
    ProgramResult start(const std::vector<std::string>& more, const std::string& c = "") {
        std::vector<std::string> args = s.kit.drive_options();
        if (!c.empty()) args[3] = "C=" + c;
        args.insert(args.end(), {"--drive", "F=" + f_dir(), "--clock", kScenarioClock, "--quiet"});
        args.insert(args.end(), more.begin(), more.end());
        return s.kit.run_start(args, 60);
    }
    ProgramResult install(const std::string& answers, const std::string& c = "", std::vector<std::string> more = {}) {
        write_host_file(at("run.ans"), answers);
        more.insert(more.begin(), {"--answers", at("run.ans")});
        return start(more, c);
    }
    ProgramResult use(const char* option, const std::string& root, const std::string& c = "",
                      std::vector<std::string> more = {}) {
        more.insert(more.begin(), {option, root});
        return start(more, c);
    }

    // The host path of "C/ZELVO/X" or "F/ZELVO/X".
    std::string host_of(const std::string& p) const { return at((p[0] == 'C' ? "c" : "f") + p.substr(1)); }

    // Both drives, as a person would compare them.
    HostTree trees() const {
        HostTree all;
        for (const auto& [path, content] : host_tree(s.kit.drive_c())) all["C/" + path] = content;
        for (const auto& [path, content] : host_tree(f_dir())) all["F/" + path] = content;
        return all;
    }

    InstallScenario s;
};

// One kit's life: what the package changes as it is used, and what is
// lost or damaged, each as a host path of the drive folders ("C/..").
struct Life {
    const char* kit;
    void (Receipts::*build)();
    const char* answers;
    const char* root;
    std::vector<std::pair<std::string, std::string>> used;  // rewritten as the package would
    std::vector<std::string> lost;       // deleted by hand
    std::vector<std::string> damaged;    // bytes changed by hand
    std::string user_file;               // a file of the user's, made since
};

void change_bytes(const std::string& path) {
    std::string data = read_host_file(path);
    ASSERT_FALSE(data.empty()) << path;
    data[data.size() / 2] ^= 0x20;
    write_host_file(path, data);
}

TEST_F(Receipts, InstalledUsedVerifiedRepairedAndUninstalledKeepingTheUsersData) {
    const Life lives[] = {
        {"the sample kit", &Receipts::sample_kit, kSingle, "C:\\ZELVO",
         {{"C/ZELVO/G2024/SALDO.TXT", "the year's balance, kept by the package"},
          {"C/ZELVO/PATHS.DBF", paths_table("2024", "5", "", "C:\\KADRY")}},
         {"C/ZELVO/ZELVO.EXE"}, {"C/ZELVO/ZELVO.OVL"}, "C/ZELVO/DATA/MINE.TXT"},
        {"the network kit's server", &Receipts::network_kit, kServer, "F:\\ZELVO",
         {{"F/ZELVO/PATHS.DBF", paths_table("2026", "12", "F:\\ZELVO", "F:\\KADRY")}}, {"F/ZELVO/TOP.TXT"},
         {"F/ZELVO/BUF/BUF.TXT"}, "F/ZELVO/BUF/MINE.TXT"},
        {"the payroll kit", &Receipts::payroll_kit, kSingle, "C:\\ZELVO",
         {{"C/ZELVO/STAND55Z.DBF", product_table({{"2", "9.6"}, {"3", "1.0"}})}}, {"C/ZELVO/NEW.TXT"},
         {"C/ZELVO/ZARP/RATES.TXT"}, "C/ZELVO/ZARP/MINE.TXT"},
    };
    for (const Life& life : lives) {
        SCOPED_TRACE(life.kit);
        remove_tree_host(s.kit.dir);
        ASSERT_TRUE(s.create("receipts"));
        fs::create_directories(f_dir());
        (this->*life.build)();
        if (HasFatalFailure()) return;
        HostTree empty = trees();
        ProgramResult r = install(life.answers);
        ASSERT_EQ(r.status, 0) << r.err;
        HostTree installed = trees();
        ASSERT_EQ(use("--verify", life.root).status, 0) << "as installed";

        // Used: the package changes its tables and files, the user adds one.
        for (const auto& [p, content] : life.used) write_host_file(host_of(p), content);
        write_host_file(host_of(life.user_file), "mine");
        r = use("--verify", life.root);
        EXPECT_EQ(r.status, 10) << r.out << r.err;
        EXPECT_EQ(lines_of(r.out).size(), life.used.size()) << r.out << "the changed files are named, nothing else";

        // Damaged: verify names it; repair puts back what an update writes.
        for (const std::string& p : life.lost) fs::remove(host_of(p));
        for (const std::string& p : life.damaged) change_bytes(host_of(p));
        r = use("--verify", life.root);
        EXPECT_EQ(lines_of(r.out).size(), life.used.size() + life.lost.size() + life.damaged.size()) << r.out;
        EXPECT_EQ(lines_with(r.out, "missing ").size(), life.lost.size()) << r.out;
        r = use("--repair", life.root);
        ASSERT_EQ(r.status, 0) << r.err;
        HostTree repaired = trees();
        for (const std::string& p : life.lost) EXPECT_EQ(repaired[p], installed[p]) << p << " put back";
        for (const std::string& p : life.damaged) EXPECT_EQ(repaired[p], installed[p]) << p << " put back";
        for (const auto& [p, content] : life.used) {
            EXPECT_EQ(repaired[p], content) << p << " left as the user had it";
            std::string dos = p.substr(0, 1) + ":\\" + p.substr(2);
            std::replace(dos.begin(), dos.end(), '/', '\\');
            EXPECT_NE(r.err.find(dos + " differs from the installation and is left as it is"), std::string::npos)
                << p << " named: " << r.err;
        }
        r = use("--verify", life.root);
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(lines_of(r.out).size(), life.used.size()) << r.out << "clean but for the user's changes";

        // Uninstalled: exactly the user's files and their directories stay.
        r = use("--uninstall", life.root);
        ASSERT_EQ(r.status, 0) << r.err;
        HostTree left = trees();
        HostTree expected = empty;
        for (const auto& [p, content] : life.used) expected[p] = content;
        expected[life.user_file] = "mine";
        for (const auto& [path, content] : left)
            if (content == "<dir>") expected[path] = "<dir>";  // checked below: each holds a kept file
        EXPECT_EQ(left, expected);
        for (const auto& [path, content] : left) {
            if (content != "<dir>") continue;
            bool holds = std::any_of(expected.begin(), expected.end(), [&](const auto& e) {
                return e.second != "<dir>" && e.first.rfind(path + "/", 0) == 0;
            });
            EXPECT_TRUE(holds) << path << " is left only where it holds a kept file";
        }
        EXPECT_EQ(lines_with(r.out, "kept changed ").size(), life.used.size()) << r.out;
        EXPECT_EQ(lines_with(r.out, "kept not-installed ").size(), 1u) << r.out;
        EXPECT_EQ(use("--verify", life.root).status, 11) << "no receipt is left";
    }
}

// After an uninstall that kept only files below the root, a new
// installation is a first one again: the same tree, the kept file aside.
// A kept file in the root itself makes the root a directory that holds
// something else, which the target analysis refuses (0x008) without a
// product table beside it.
TEST_F(Receipts, AnUninstallThenAnInstallationGivesTheTreeOfAFirstOne) {
    sample_kit();
    ASSERT_EQ(install(kSingle).status, 0);
    HostTree first = trees();
    write_host_file(at("c/ZELVO/DATA/MINE.TXT"), "mine");
    ASSERT_EQ(use("--uninstall", "C:\\ZELVO").status, 0);
    ProgramResult r = install(kSingle);
    ASSERT_EQ(r.status, 0) << r.err;
    HostTree again = trees();
    EXPECT_EQ(again["C/ZELVO/DATA/MINE.TXT"], "mine");
    again.erase("C/ZELVO/DATA/MINE.TXT");
    // The receipt says that DATA was there before this installation.
    EXPECT_NE(again["C/ZELVO/INS_LIST.$$$"], first["C/ZELVO/INS_LIST.$$$"]);
    again.erase("C/ZELVO/INS_LIST.$$$");
    first.erase("C/ZELVO/INS_LIST.$$$");
    EXPECT_EQ(again, first);

    write_host_file(at("c/ZELVO/PATHS.DBF"), paths_table("2024", "5", "", "C:\\KADRY"));
    ASSERT_EQ(use("--uninstall", "C:\\ZELVO").status, 0);
    EXPECT_TRUE(host_file_exists(at("c/ZELVO/PATHS.DBF")));
    r = install(kSingle);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("message 0x008"), std::string::npos) << r.err;
}

TEST_F(Receipts, AnUninstallSetsBackOnlyTheLinesTheUserLeftAsTheyWereSet) {
    sample_kit();
    s.put_c("CONFIG.SYS", "FILES=40\r\nDEVICE=HIMEM.SYS\r\n");
    ASSERT_EQ(install(kSingle).status, 0);
    ASSERT_EQ(read_host_file(at("c/CONFIG.SYS")), "BUFFERS=30\r\nFILES=120\r\nDEVICE=HIMEM.SYS\r\n");
    write_host_file(at("c/CONFIG.SYS"), "BUFFERS=50\r\nFILES=120\r\nDEVICE=HIMEM.SYS\r\n");
    ProgramResult r = use("--verify", "C:\\ZELVO");
    EXPECT_EQ(r.out, "line C:\\CONFIG.SYS BUFFERS=30\n");
    r = use("--uninstall", "C:\\ZELVO");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_host_file(at("c/CONFIG.SYS")), "BUFFERS=50\r\nFILES=40\r\nDEVICE=HIMEM.SYS\r\n");
    EXPECT_EQ(lines_with(r.out, "kept line "), std::vector<std::string>{"kept line C:\\CONFIG.SYS BUFFERS=30"});
    EXPECT_FALSE(host_file_exists(at("c/AUTOEXEC.BAT"))) << "made by the installation and left empty";
}

// A workstation installs over its server's root and keeps its receipt in
// its own C:; each machine has a C: of its own and shares F:.
TEST_F(Receipts, AWorkstationAndItsServerAreEachUninstalledOnTheirOwn) {
    network_kit();
    fs::create_directories(at("ws"));
    s.put_c("CONFIG.SYS", "FILES=40\r\n");
    write_host_file(at("ws/CONFIG.SYS"), "BUFFERS=10\r\n");
    HostTree server_c = host_tree(s.kit.drive_c()), ws_c = host_tree(at("ws"));
    ASSERT_EQ(install(kServer).status, 0);
    HostTree server_f = host_tree(f_dir());
    ProgramResult r = install(kWorkstation, at("ws"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(host_file_exists(at("ws/INS_LIST.$$$")));
    EXPECT_TRUE(host_file_exists(at("f/ZELVO.COM"))) << "a workstation writes the component files";
    EXPECT_EQ(use("--verify", "F:\\ZELVO", at("ws")).status, 0);
    // The workstation's run is an update, which removed FIRST.INS: a
    // marker of the installer's that updates remove is no difference.
    server_f.erase("ZELVO/FIRST.INS");
    r = use("--verify", "F:\\ZELVO");
    EXPECT_EQ(r.status, 0) << r.out;

    r = use("--uninstall", "F:\\ZELVO", at("ws"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(host_tree(at("ws")), ws_c) << "its own C: as before";
    EXPECT_EQ(host_tree(f_dir()), server_f) << "the server's files as it had them, without what the workstation made";
    EXPECT_FALSE(lines_with(r.out, "kept replaced F:\\ZELVO\\").empty()) << r.out;

    r = use("--uninstall", "F:\\ZELVO");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(host_tree(f_dir()).empty()) << r.out;
    EXPECT_EQ(host_tree(s.kit.drive_c()), server_c);
}

// A receipt is acted on only as this host wrote it: one changed on the
// share, or one of another machine, is refused with nothing touched; the
// drive's own is taken with --receipt-from-drive, but never one that names
// a file outside its root.
TEST_F(Receipts, AReceiptThisHostDoesNotConfirmIsRefusedTouchingNothing) {
    sample_kit();
    ASSERT_EQ(install(kSingle).status, 0);
    const std::string receipt = at("c/ZELVO/INS_LIST.$$$");
    const std::string text = read_host_file(receipt);
    s.put_c("DOS/COMMAND.COM", "the user's system");
    std::string planted = text;
    planted.replace(planted.find("file C:\\ZELVO\\DATA"), 0,
                    "file C:\\DOS\\COMMAND.COM 17 " + std::string(64, '0') + " . created archive base.dat\n");
    std::size_t end = planted.rfind("end ");
    planted.replace(end, std::string::npos, "end " + std::to_string(std::stoi(planted.substr(end + 4)) + 1) + "\n");
    struct Case {
        const char* what;
        std::string drive_text;
        bool host_copy;
        bool from_drive;
        const char* says;
    } cases[] = {
        {"changed on the share", text + "dir C:\\ZELVO\\DATA\n", true, false, "after the end line"},
        {"changed and still a receipt", std::string(text).replace(text.find("station single"), 14, "station server"),
         true, false, "differs from this host's copy"},
        {"of another machine", text, false, false, "--receipt-from-drive"},
        {"naming a file outside its root", planted, false, true, "outside the installation root"},
    };
    for (const Case& c : cases) {
        for (const char* option : {"--verify", "--repair", "--uninstall"}) {
            std::string what = std::string(c.what) + ", " + option;
            write_host_file(receipt, c.drive_text);
            std::string state = std::string(std::getenv("ZELVO_STATE_DIR")) + "/receipts";
            std::string saved = at("saved-state");
            if (!c.host_copy) fs::rename(state, saved);
            HostTree before = trees();
            ProgramResult r = use(option, "C:\\ZELVO", "", c.from_drive ? std::vector<std::string>{"--receipt-from-drive"}
                                                                             : std::vector<std::string>{});
            if (!c.host_copy) {
                fs::remove_all(state);
                fs::rename(saved, state);
            }
            EXPECT_EQ(r.status, 4) << what << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << what << r.err;
            EXPECT_NE(r.err.find("nothing is touched"), std::string::npos) << what << r.err;
            EXPECT_EQ(trees(), before) << what;
        }
    }
    // The drive's own receipt, taken as it stands, with a line that says so.
    write_host_file(receipt, text);
    std::string state = std::string(std::getenv("ZELVO_STATE_DIR")) + "/receipts";
    fs::remove_all(state);
    ProgramResult r = use("--uninstall", "C:\\ZELVO", "", {"--receipt-from-drive"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("is not confirmed"), std::string::npos) << r.err;
    EXPECT_EQ(read_host_file(at("c/DOS/COMMAND.COM")), "the user's system");
}

// The plan of a dry run names the changes the real uninstall makes, file
// for file, and the dry run changes nothing.
TEST_F(Receipts, TheDryRunOfAnUninstallIsTheRealOneFileForFile) {
    sample_kit();
    s.put_c("CONFIG.SYS", "FILES=40\r\n");
    ASSERT_EQ(install(kSingle).status, 0);
    write_host_file(at("c/ZELVO/DATA/MINE.TXT"), "mine");
    TreeState before = tree_state(s.kit.drive_c());
    ProgramResult dry = use("--uninstall", "C:\\ZELVO", "", {"--dry-run", "--plan-format", "json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(tree_differences(before, tree_state(s.kit.drive_c())), "") << "a dry run writes nothing";
    JsonValue plan;
    std::string why;
    ASSERT_TRUE(json_parse(dry.out, &plan, &why)) << why << dry.out;
    EXPECT_EQ(plan["result"].text, "uninstalled");
    std::vector<std::string> planned;
    for (const JsonValue& c : plan["changes"].items)
        planned.push_back(c["action"].text + " " + c["path"].text);
    std::sort(planned.begin(), planned.end());
    ProgramResult real = use("--uninstall", "C:\\ZELVO");
    ASSERT_EQ(real.status, 0) << real.err;
    std::vector<std::string> made;
    for (const std::string& l : tree_changes(before, tree_state(s.kit.drive_c()))) {
        std::size_t blank = l.find(' ', l.find(' ') + 1);  // "remove f ZELVO/A.TXT" -> "remove C:\ZELVO\A.TXT"
        std::string rel = l.substr(blank + 1, l.find(' ', blank + 1) - blank - 1);
        std::replace(rel.begin(), rel.end(), '/', '\\');
        made.push_back(l.substr(0, l.find(' ')) + " C:\\" + rel);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(planned, made);
    EXPECT_EQ(lines_with(dry.err, "kept "), lines_with(real.out, "kept "));
}

// An update rewrites the receipt: what it writes takes the new digest and
// stays made by the installation; what it leaves keeps its old entry, so
// a file the user changed is never recorded as installed.
TEST_F(Receipts, AnUpdateRewritesTheReceiptAndVerifyIsCleanAfterIt) {
    sample_kit();
    ASSERT_EQ(install(kSingle).status, 0);
    s.put_c("ZELVO/ZELVO.NTX", "an index: the package has run");
    std::string first = read_host_file(at("c/ZELVO/INS_LIST.$$$"));
    write_host_file(at("c/ZELVO/G2024/SALDO.TXT"), "the user's balance");
    ProgramResult r = install(kSingle);  // the same kit over it: an update
    ASSERT_EQ(r.status, 0) << r.err;
    std::string second = read_host_file(at("c/ZELVO/INS_LIST.$$$"));
    EXPECT_NE(second, first);
    EXPECT_NE(second.find("C:\\ZELVO\\ZELVO.OVL 36 "), std::string::npos);
    EXPECT_EQ(lines_with(second, "file C:\\ZELVO\\BASE").size(), 0u);
    for (const std::string& l : lines_with(second, "file "))
        EXPECT_NE(l.find(" created "), std::string::npos) << l << ": made by the first run, and still so";
    EXPECT_EQ(lines_with(second, "file C:\\ZELVO\\G2024\\SALDO.TXT"), lines_with(first, "file C:\\ZELVO\\G2024\\SALDO.TXT"));
    r = use("--verify", "C:\\ZELVO");
    EXPECT_EQ(r.out, "size C:\\ZELVO\\G2024\\SALDO.TXT\n") << "only what the user changed";
}

// The report as one JSON document, and the statuses of a root without a
// receipt and of one that differs.
TEST_F(Receipts, VerifyGivesOneDocumentWithTheReceiptAndItsDifferences) {
    sample_kit();
    ASSERT_EQ(install(kSingle).status, 0);
    fs::remove(at("c/ZELVO/ZELVO.EXE"));
    ProgramResult r = use("--verify", "C:\\ZELVO", "", {"--plan-format", "json"});
    EXPECT_EQ(r.status, 10);
    JsonValue doc;
    std::string why;
    ASSERT_TRUE(json_parse(r.out, &doc, &why)) << why << r.out;
    EXPECT_EQ(doc["receipt"]["path"].text, "C:\\ZELVO\\INS_LIST.$$$");
    EXPECT_TRUE(doc["receipt"]["confirmed"].boolean);
    EXPECT_EQ(doc["receipt"]["kit"].text, "ZELVO.###");
    ASSERT_EQ(doc["differences"].items.size(), 1u);
    EXPECT_EQ(doc["differences"].items[0]["path"].text, "C:\\ZELVO\\ZELVO.EXE");
    EXPECT_EQ(doc["differences"].items[0]["what"].items[0].text, "missing");
    EXPECT_EQ(doc["status"].integer(), 10);
    r = use("--verify", "C:\\OTHER", "", {"--plan-format", "json"});
    EXPECT_EQ(r.status, 11);
    ASSERT_TRUE(json_parse(r.out, &doc, &why)) << why << r.out;
    EXPECT_TRUE(doc["receipt"].is_null());
    EXPECT_TRUE(host_tree(s.kit.drive_c()).count("INS_INFO.$$$") == 0) << "verify writes no log";
}

// A repair takes the kit the installation was made from, known by its
// control file's SHA-256, and refuses another before it changes anything.
TEST_F(Receipts, ARepairRefusesAnotherKitNamingBoth) {
    sample_kit();
    ASSERT_EQ(install(kSingle).status, 0);
    HostTree installed = trees();
    std::string manifest = sample_kit_manifest();
    manifest.replace(manifest.find("kb-fresh     200"), 16, "kb-fresh     201");
    std::string why;
    ASSERT_TRUE(s.kit.build(manifest, &why, {"--force"})) << why;
    fs::remove(at("c/ZELVO/ZELVO.EXE"));
    installed.erase("C/ZELVO/ZELVO.EXE");
    ProgramResult r = use("--repair", "C:\\ZELVO");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("the kit's control file ZELVO.### (SHA-256 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not the one C:\\ZELVO\\ was installed from (ZELVO.###, SHA-256 "), std::string::npos)
        << r.err;
    HostTree now = trees();
    now.erase("C/INS_INFO.$$$");
    EXPECT_EQ(now, installed) << "nothing is changed";
}

}  // namespace
