// Dry runs of the real installer (--dry-run): for a table of kits and
// targets, the plan it prints (as JSON) is the change the real run then
// makes, file by file, and the dry run leaves every drive exactly as it
// was, times and attributes too; it ends with the real run's status. Then
// a read-only target drive, a dry run killed outright half-way, a drive
// holding a killed run's journal, a machine where no overlay can be made,
// and the dry run of an ordinary user, a file of another owner included.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/sandbox.h"
#include "tests/support/install_scenario.h"
#include "tests/support/json_value.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

// The typical kit: archives of each policy whose files an update keeps or
// replaces, month and year directories, a plain .l00 file, component
// files, a clean-up name and a second diskette.
const char* kTypicalManifest = R"(distribution \
diskette 6K
payload ZELVO.EXE file payload/ZELVO.EXE
payload README.L00 file payload/README.L00
payload BASE.DAT folder payload/base
payload KEEP.LET folder payload/keep
payload FRESH.DAT folder payload/fresh
payload UPD.DAT folder payload/upd
payload FORMS.LET folder payload/forms
payload YEAR.LET folder payload/year
control ZELVO.###
    title        Проверочный комплект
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
    file         fresh.dat fresh-only
    file         upd.dat update-only
    month        M00 id 2 parent 1
    file         forms.let keep
    file         readme.l00 keep
    year         G1999 id 3 parent 1
    file         year.let fresh-only
    cleanup      \ZELVO\SETUP.TMP
    server-file  SERVER.ID
    version      1
)";

const char* kSingle = "target = C:\\ZELVO\nnetwork = no\n";
const char* kServer = "target = F:\\ZELVO\nnetwork = yes\nstation = server\n";
const char* kWorkstation = "target = F:\\ZELVO\nnetwork = yes\nstation = workstation\n";
const char* kKeepPrevious = "target = C:\\ZELVO\nnetwork = no\nkeep-previous = yes\nkeep-in = C:\\ZARP.99\n";

class DryRunFixture : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(s.create("dry-run"));
        fs::create_directories(f_dir());
    }
    void TearDown() override { s.remove(); }

    std::string f_dir() const { return s.kit.dir + "/f"; }
    std::string answers_path() const { return s.kit.dir + "/site.ans"; }

    void build(const std::string& manifest) {
        std::string why;
        ASSERT_TRUE(s.build(manifest, &why)) << why;
    }
    void typical_kit() {
        s.payload("ZELVO.EXE", std::string(5000, 'Z'));
        s.payload("README.L00", "readme");
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "12"));
        s.payload("base/NOTE.TXT", "base");
        s.payload("base/SETUP.TMP", "temporary");
        for (const char* name : kComponentFiles) s.payload(std::string("base/") + name, std::string("component ") + name);
        s.payload("keep/NOTE.TXT", "keep");
        s.payload("keep/KEEP.TXT", "kept 1");
        s.payload("fresh/NOTE.TXT", "fresh");
        s.payload("upd/UPD.TXT", "update");
        s.payload("forms/PLAT.FRM", "form");
        s.payload("year/SALDO.TXT", "balance");
        build(kTypicalManifest);
    }
    // A self-extractor of Info-ZIP holding the files of payload/`folder`.
    void self_extractor(const std::string& folder, const std::string& name) {
        std::string zip = s.kit.dir + "/" + folder + ".zip";
        ProgramResult z = run_program("/usr/bin/zip", {"-qr", zip, "."}, s.kit.dir + "/payload/" + folder);
        ASSERT_EQ(z.status, 0) << z.err;
        s.payload(name, read_host_file("/usr/bin/unzipsfx") + read_host_file(zip));
        z = run_program("/usr/bin/zip", {"-qA", s.kit.dir + "/payload/" + name});
        ASSERT_EQ(z.status, 0) << z.err;
    }
    void network_kit() {
        s.payload("top/TOP.TXT", "top");
        s.payload("top/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("top/PATHS.DBF", paths_table("2026", "12", "F:\\ZELVO"));
        for (const char* name : kComponentFiles) s.payload(std::string("top/") + name, name);
        s.payload("data/DATA.TXT", "data");
        s.payload("buf/BUF.TXT", "buf");
        s.payload("SERVER.ID", "server");
        build(kNetworkKitManifest);
    }

    // START.EXE of diskette 1 from `answers`: the kit's changer on A: (or
    // `drive_a`), C:, F:, the fixed clock; a dry run with its JSON plan.
    ProgramResult start(const std::string& answers, bool dry, const std::vector<std::string>& more = {},
                        const std::string& drive_a = "") {
        write_host_file(answers_path(), answers);
        std::vector<std::string> args = s.kit.answers_options(answers_path());
        if (!drive_a.empty()) args[1] = "A=" + drive_a;
        args.insert(args.end(), {"--drive", "F=" + f_dir(), "--quiet"});
        if (dry) args.insert(args.end(), {"--dry-run", "--plan-format", "json"});
        args.insert(args.end(), more.begin(), more.end());
        if (wrapper.empty()) return s.kit.run_start(args, 60);
        std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
        wrapped.push_back(s.kit.disk(1) + "/START.EXE");
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return run_program(wrapper.front(), wrapped, s.kit.disk(1), "", 60);
    }

    // The drives the runs may change, each as it stands now.
    struct Trees {
        TreeState c, f, kit;
    };
    // The kit is left out for a kit of a 4 GB (sparse) file.
    Trees trees(bool kit = true) const {
        return {tree_state(s.kit.drive_c()), tree_state(f_dir()), kit ? tree_state(s.kit.dir + "/kit") : TreeState{}};
    }

    // What a real run changed, as "C create f ZELVO/A.TXT 12" lines.
    std::vector<std::string> changes_between(const Trees& before, const Trees& after) const {
        std::vector<std::string> out;
        for (const std::string& l : tree_changes(before.c, after.c)) out.push_back("C " + l);
        for (const std::string& l : tree_changes(before.f, after.f)) out.push_back("F " + l);
        for (const std::string& l : tree_changes(before.kit, after.kit)) out.push_back("kit " + l);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The plan's changes in the same form (what is kept is no change).
    std::vector<std::string> planned_changes(const JsonValue& plan) const {
        std::vector<std::string> out;
        for (const JsonValue& c : plan["changes"].items) {
            if (c["action"].text == "keep") continue;
            std::string host = c["host"].text, drive, rel;
            for (const auto& [name, dir] : {std::pair<std::string, std::string>{"C", s.kit.drive_c()},
                                            {"F", f_dir()}, {"kit", s.kit.dir + "/kit"}})
                if (host.compare(0, dir.size() + 1, dir + "/") == 0) {
                    drive = name;
                    rel = host.substr(dir.size() + 1);
                }
            std::string line = drive + " " + c["action"].text + " " + (c["type"].text == "directory" ? "d" : "f") +
                               " " + (rel.empty() ? host : rel);
            if (c["type"].text == "file" && c["action"].text != "remove") line += " " + std::to_string(c["size"].integer());
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static JsonValue parsed(const ProgramResult& r) {
        JsonValue plan;
        std::string why;
        EXPECT_TRUE(json_parse(r.out, &plan, &why)) << why << "\n" << r.out << r.err;
        return plan;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }

    // The dry run, then the real run: the plan is what the real run did,
    // the dry run changed nothing, both end alike. The plan, for more.
    JsonValue plan_then_install(const std::string& answers, const std::vector<std::string>& more = {},
                                const std::string& drive_a = "") {
        Trees before = trees();
        ProgramResult dry = start(answers, true, more, drive_a);
        JsonValue plan = parsed(dry);
        Trees after_dry = trees();
        EXPECT_EQ(tree_differences(before.c, after_dry.c), "") << "the dry run wrote on C:";
        EXPECT_EQ(tree_differences(before.f, after_dry.f), "") << "the dry run wrote on F:";
        EXPECT_EQ(tree_differences(before.kit, after_dry.kit), "") << "the dry run wrote into the kit";

        ProgramResult real = start(answers, false, more, drive_a);
        EXPECT_EQ(dry.status, real.status) << dry.err << real.err;
        EXPECT_EQ(plan["status"].integer(), real.status);
        // The line the real run ends with is the plan's, and the dry run's own.
        std::string last = real.err.substr(real.err.rfind('\n', real.err.size() - 2) + 1);
        if (real.status != 0) {
            EXPECT_EQ(plan["line"].text + "\n", last) << real.err;
            EXPECT_NE(dry.err.find(plan["line"].text), std::string::npos) << dry.err;
        }
        Trees after_real = trees();
        EXPECT_EQ(joined(planned_changes(plan)), joined(changes_between(before, after_real)));
        // What an answer letter keeps is what the N of its archive kept.
        for (const JsonValue& c : plan["changes"].items) {
            if (c["action"].text != "keep") continue;
            EXPECT_EQ(c["answer"].text, "N") << c["path"].text;
            EXPECT_FALSE(c["archive"].is_null()) << c["path"].text;
        }
        return plan;
    }

    InstallScenario s;
    std::vector<std::string> wrapper;  // a command the runs go through, for want of rights
};

using Trees = DryRunFixture::Trees;

// ---- The table ------------------------------------------------------------------

struct PlanCase {
    const char* name;
    void (*setup)(DryRunFixture&);
    const char* answers;
    int status;
    const char* result;
    // More to check in the plan, when given.
    void (*check)(const JsonValue& plan);
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class DryRun : public DryRunFixture, public ::testing::WithParamInterface<PlanCase> {};

// An installation of the typical kit, worked with: an index, a changed
// keep file, an old CONFIG.SYS and AUTOEXEC.BAT.
void typical_installed(DryRunFixture& d, bool used) {
    d.typical_kit();
    ProgramResult r = d.start(kSingle, false);
    ASSERT_EQ(r.status, 0) << r.err;
    if (used) d.s.put_c("ZELVO/ZELVO.NTX", "index");
    d.s.put_c("ZELVO/KEEP.TXT", "worked on");
    d.s.put_c("ZELVO/SETUP.TMP", "temporary");
    d.s.put_c("CONFIG.SYS", "FILES=40\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n");
    d.s.put_c("AUTOEXEC.BAT", "@ECHO OFF\r\nLH C:\\DOS\\SHARE.EXE /L:40\r\n");
}

std::string names_of(const JsonValue& list, const char* key) {
    std::string s;
    for (const JsonValue& v : list.items) s += (key ? v[key].text : v.text) + " ";
    return s;
}

const PlanCase kCases[] = {
    {"Fresh",
     [](DryRunFixture& d) {
         d.typical_kit();
         d.s.put_c("CONFIG.SYS", "FILES=40\r\n");
     },
     kSingle, 0, "installed",
     [](const JsonValue& p) {
         EXPECT_EQ(p["installation"]["kind"].text, "fresh");
         EXPECT_EQ(p["installation"]["target"].text, "C:\\ZELVO\\");
         EXPECT_EQ(p["space"]["needed_kb"].integer(), 100);
         EXPECT_GT(p["space"]["found_kb"].integer(), 100);
         EXPECT_EQ(names_of(p["diskettes"], "label"), "ДИСК 2 ");
         EXPECT_EQ(p["components"].items.size(), 8u);
         EXPECT_EQ(p["product_marks"].items.at(0)["new"].text, "CSC");
         // CONFIG.SYS edited, AUTOEXEC.BAT made anew.
         ASSERT_EQ(p["config_lines"].items.size(), 4u);
         EXPECT_EQ(p["config_lines"].items[0]["new"].text, "BUFFERS=30");
         EXPECT_TRUE(p["config_lines"].items[0]["old"].is_null());
         EXPECT_EQ(p["config_lines"].items[1]["old"].text, "FILES=40");
         EXPECT_EQ(p["config_lines"].items[1]["new"].text, "FILES=120");
         EXPECT_EQ(p["config_lines"].items[2]["file"].text, "C:\\AUTOEXEC.BAT");
         EXPECT_EQ(p["config_lines"].items[3]["new"].text, "SHARE.EXE /L:120 /F:4096");
         EXPECT_TRUE(p["previous_version"].is_null());
     }},
    {"Update", [](DryRunFixture& t) { typical_installed(t, true); }, kSingle, 0, "installed",
     [](const JsonValue& p) {
         EXPECT_EQ(p["installation"]["kind"].text, "update");
         EXPECT_EQ(p["installation"]["installed_version"].integer(), 65);
         EXPECT_EQ(p["space"]["needed_kb"].integer(), 80);
         std::string kept;
         for (const JsonValue& c : p["changes"].items)
             if (c["action"].text == "keep") kept += c["path"].text + " ";
         EXPECT_EQ(kept, "C:\\ZELVO\\KEEP.TXT C:\\ZELVO\\NOTE.TXT C:\\ZELVO\\M12\\PLAT.FRM ");
         std::string removed;
         for (const JsonValue& c : p["changes"].items)
             if (c["action"].text == "remove") removed += c["path"].text + " ";
         EXPECT_EQ(removed, "C:\\ZELVO\\FIRST.INS C:\\ZELVO\\SETUP.TMP ");
         EXPECT_EQ(p["config_lines"].items.size(), 4u);
         bool share = false;
         for (const JsonValue& l : p["config_lines"].items)
             share = share || (l["old"].text == "LH C:\\DOS\\SHARE.EXE /L:40" &&
                               l["new"].text == "LH C:\\DOS\\SHARE.EXE /L:120 /F:4096");
         EXPECT_TRUE(share) << names_of(p["config_lines"], "new");
     }},
    {"UpdateRefused", [](DryRunFixture& t) { typical_installed(t, false); }, kSingle, 4, "message",
     [](const JsonValue& p) {
         EXPECT_EQ(p["message"]["code"].text, "0x10b");
         EXPECT_EQ(p["installation"]["kind"].text, "update");
         ASSERT_EQ(p["changes"].items.size(), 1u) << "the log, which stays";
         EXPECT_EQ(p["changes"].items[0]["path"].text, "C:\\INS_INFO.$$$");
     }},
    {"NetworkServer", [](DryRunFixture& d) { d.network_kit(); }, kServer, 0, "installed",
     [](const JsonValue& p) {
         EXPECT_EQ(p["installation"]["station"].text, "server");
         EXPECT_EQ(p["installation"]["target"].text, "F:\\ZELVO\\");
         EXPECT_EQ(p["components"].items.size(), 0u) << "a server gets no component files";
         EXPECT_EQ(p["product_marks"].items.at(0)["new"].text, "CRC");
     }},
    {"Workstation",
     [](DryRunFixture& d) {
         d.network_kit();
         ProgramResult r = d.start(kServer, false);
         ASSERT_EQ(r.status, 0) << r.err;
     },
     kWorkstation, 0, "installed",
     [](const JsonValue& p) {
         EXPECT_EQ(p["installation"]["station"].text, "workstation");
         EXPECT_EQ(p["installation"]["kind"].text, "update");
         EXPECT_EQ(p["components"].items.size(), 8u);
         for (const JsonValue& c : p["changes"].items)
             EXPECT_EQ(c["path"].text.find("F:\\ZELVO\\DATA\\"), std::string::npos) << "not a shared directory";
     }},
    {"PreviousVersionKept",
     [](DryRunFixture& d) {
         d.s.payload("upd/NEW.TXT", "new");
         d.build(kPayrollKitManifest);
         d.s.put_c("ZELVO/STAND55Z.DBF", product_table({{"2", "9.5"}}));
         d.s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "12", "", "C:\\KADRY"));
         d.s.put_c("ZELVO/ZARP.NTX", "index");
         d.s.put_c("ZELVO/G1998/OLD.TXT", "1998");
         d.s.put_c("ZELVO/G2026/NOW.TXT", "2026");
         d.s.put_c("KADRY/STAFF.DBF", "staff");
     },
     kKeepPrevious, 0, "installed",
     [](const JsonValue& p) {
         EXPECT_EQ(p["previous_version"]["kept_in"].text, "C:\\ZARP.99");
         std::string gone;
         for (const JsonValue& c : p["changes"].items)
             if (c["action"].text == "remove") gone += c["path"].text + " ";
         EXPECT_EQ(gone, "C:\\ZELVO\\G1998 C:\\ZELVO\\G1998\\OLD.TXT ");
     }},
    {"KitPrograms",
     [](DryRunFixture& d) {
         std::string why;
         if (sandbox_check(&why) != 0) GTEST_SKIP() << "no sandbox here: " << why;
         if (!fs::exists("/usr/bin/unzipsfx")) GTEST_SKIP() << "unzipsfx is not installed";
         d.s.payload("base/NOTE.TXT", "base");
         d.s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
         d.s.payload("keep/NOTE.TXT", "keep");
         d.s.payload("keep/KEEP.TXT", "keep");
         d.self_extractor("base", "BASE.DAT");
         d.self_extractor("keep", "KEEP.LET");
         d.build(kProgramsKitManifest);
     },
     kSingle, 0, "installed",
     [](const JsonValue& p) {
         std::string archives;
         for (const JsonValue& a : p["archives"].items)
             archives += a["name"].text + " " + names_of(a["written"], nullptr) + "/ " + names_of(a["kept"], nullptr);
         EXPECT_EQ(archives,
                   "base.dat C:\\ZELVO\\NOTE.TXT C:\\ZELVO\\STAND55B.DBF / keep.let C:\\ZELVO\\KEEP.TXT / "
                   "C:\\ZELVO\\NOTE.TXT ");
     }},
    {"ADisketteMissing",
     [](DryRunFixture& d) {
         std::string why;
         ASSERT_TRUE(d.s.build_three_diskettes(&why)) << why;
     },
     kSingle, 4, "message",
     [](const JsonValue& p) {
         EXPECT_EQ(p["message"]["code"].text, "0x004");
         EXPECT_EQ(p["message"]["detail"].text, "ДИСК 3");
         EXPECT_EQ(names_of(p["diskettes"], "label"), "ДИСК 2 ДИСК 3 ");
     }},
};

TEST_P(DryRun, ThePlanIsWhatTheRealRunThenDoes) {
    const PlanCase& c = GetParam();
    c.setup(*this);
    if (HasFatalFailure() || IsSkipped()) return;
    // A missing diskette: the changer holds the first two of three.
    std::string drive_a = std::string(c.name) == "ADisketteMissing" ? s.kit.disk(1) + ":" + s.kit.disk(2) : "";
    JsonValue plan = plan_then_install(c.answers, {}, drive_a);
    EXPECT_EQ(plan["plan"].integer(), 1);
    EXPECT_EQ(plan["status"].integer(), c.status);
    EXPECT_EQ(plan["result"].text, c.result) << plan["line"].text;
    if (c.check) c.check(plan);
}

INSTANTIATE_TEST_SUITE_P(Kits, DryRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase>& c) { return std::string(c.param.name); });

// ---- Beside the table -------------------------------------------------------------

class DryRunEnds : public DryRunFixture {};

// The text plan for a person says the same, on standard output.
TEST_F(DryRunEnds, TheTextPlanNamesTheOutcomeTheChangesAndTheLines) {
    typical_kit();
    s.put_c("CONFIG.SYS", "FILES=40\r\n");
    write_host_file(answers_path(), kSingle);
    std::vector<std::string> args = s.kit.answers_options(answers_path());
    args.insert(args.end(), {"--quiet", "--dry-run"});
    ProgramResult r = s.kit.run_start(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part : {"Dry run: nothing was written on any drive.", "a fresh installation in C:\\ZELVO\\",
                             "free space on C: 100 KB needed", "diskette ДИСК 2 asked for in A: for base.dat",
                             "Outcome: installed (status 0)", "  create     dir  C:\\ZELVO\n",
                             "  create     file C:\\ZELVO\\ZELVO.EXE (5000 bytes)\n",
                             "  replace    file C:\\CONFIG.SYS (", "[base.dat, answer Y]", "[component file]",
                             "Product table C:\\ZELVO\\STAND55B.DBF: mark CSC\n", "C:\\CONFIG.SYS: added BUFFERS=30\n",
                             "C:\\CONFIG.SYS: FILES=40 -> FILES=120\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(tree_state(s.kit.drive_c()).size(), 2u) << "C: holds its CONFIG.SYS alone";
}

// A dry run's standard error says first that nothing is written, and each
// step as what the run would do; it once read like an installation and
// ended "installed in C:\ZELVO\".
TEST_F(DryRunEnds, StandardErrorSaysWhatTheRunWouldDoNotWhatItDid) {
    typical_kit();
    write_host_file(answers_path(), kSingle);
    std::vector<std::string> args = s.kit.answers_options(answers_path());
    args.insert(args.end(), {"--dry-run"});
    ProgramResult r = s.kit.run_start(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "START.EXE: --dry-run: nothing is written on any drive; the plan of what the installation would do goes "
              "to standard output\n"
              "START.EXE: would make directory C:\\ZELVO\\\n"
              "START.EXE: would copy zelvo.exe to C:\\ZELVO\\zelvo.exe\n"
              "START.EXE: diskette ДИСК 2 put in drive A: for base.dat\n"
              "START.EXE: would unpack base.dat (diskette 2, entry 2 of 11) in C:\\ZELVO\\\n"
              "START.EXE: would unpack keep.let (diskette 2, entry 3 of 11) in C:\\ZELVO\\\n"
              "START.EXE: would unpack fresh.dat (diskette 2, entry 4 of 11) in C:\\ZELVO\\\n"
              "START.EXE: would make directory C:\\ZELVO\\M12\n"
              "START.EXE: would unpack forms.let (diskette 2, entry 7 of 11) in C:\\ZELVO\\M12\n"
              "START.EXE: would copy readme.l00 to C:\\ZELVO\\readme.l00\n"
              "START.EXE: would make directory C:\\ZELVO\\G2026\n"
              "START.EXE: would unpack year.let (diskette 2, entry 10 of 11) in C:\\ZELVO\\G2026\n"
              "START.EXE: would copy the component files into C:\\\n"
              "START.EXE: would check C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT\n"
              "START.EXE: would install in C:\\ZELVO\\\n");
}

// A host folder whose name is no UTF-8 (a surrogate, an overlong '/', a
// stray byte) still gives a plan that any JSON reader takes: each such byte
// is U+FFFD. Python's json once refused the document.
TEST_F(DryRunEnds, TheJsonPlanIsUtf8WhateverTheHostNamesAre) {
    typical_kit();
    std::string odd = s.kit.dir + "/c-\xED\xA0\x80\xC0\xAF\xFF";
    fs::create_directories(odd);
    write_host_file(answers_path(), kSingle);
    std::vector<std::string> args = s.kit.answers_options(answers_path());
    for (std::string& a : args)
        if (a.rfind("C=", 0) == 0) a = "C=" + odd;
    args.insert(args.end(), {"--quiet", "--dry-run", "--plan-format", "json"});
    ProgramResult r = s.kit.run_start(args);
    ASSERT_EQ(r.status, 0) << r.err;
    write_host_file(s.kit.dir + "/plan.json", r.out);
    ProgramResult py = run_program("/usr/bin/python3",
                                   {"-c",
                                    "import json, sys\n"
                                    "plan = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                    "print(sorted({c['host'].split('/')[-3] for c in plan['changes']\n"
                                    "              if c['path'] == 'C:\\\\ZELVO\\\\ZELVO.EXE'}))\n",
                                    s.kit.dir + "/plan.json"});
    EXPECT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "['c-\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD']\n");
}

// Drive C: mounted read-only (in a mount namespace of the test's own):
// the overlay is read-only too, so the dry run meets the report the real
// run meets.
TEST_F(DryRunEnds, AReadOnlyTargetDriveIsPredictedAndNothingWritten) {
    typical_kit();
    if (run_program("/usr/bin/unshare", {"--mount", "true"}).status != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    wrapper = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
               "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", s.kit.drive_c()};
    JsonValue plan = plan_then_install(kSingle);
    EXPECT_EQ(plan["status"].integer(), 4);
    EXPECT_EQ(plan["message"]["code"].text, "0x002") << plan["line"].text;
    EXPECT_EQ(plan["changes"].items.size(), 0u);
    EXPECT_TRUE(tree_state(s.kit.drive_c()).size() == 1u) << "nothing on C:";
}

const char* kLongManifest = R"(distribution \
payload ZELVO.EXE file   payload/ZELVO.EXE
payload BIG.BIN   file   payload/BIG.BIN
control ZELVO.###
    title        Долгая работа
    kb-fresh     100
    kb-update    100
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         big.bin keep
    version      1
)";

class DryRunKilled : public DryRunFixture {
protected:
    // A kit whose plain file takes long to copy (4 GB, sparse on the
    // diskette), and a run of it killed outright once the copy is under
    // way, as the run itself sees its drive C: (for a dry run, through its
    // own namespace).
    void long_kit() {
        s.payload("ZELVO.EXE", "program");
        s.payload("BIG.BIN", "small for now");
        build(kLongManifest);
        ASSERT_EQ(::truncate((s.kit.disk(1) + "/BIG.BIN").c_str(), 4000000000), 0);
    }
    ProgramResult killed(bool dry) {
        ProgramResult r;
        std::thread run([&] { r = start(kSingle, dry); });
        pid_t pid = -1;
        // The installer's process, and its partial copy as that process
        // sees it, through its own namespace.
        bool under_way = wait_until(
            [&] {
                pid = process_of_program(s.kit.disk(1) + "/START.EXE");
                struct stat st {};
                std::string partial = "/proc/" + std::to_string(pid) + "/root" + s.c("ZELVO/PARTIAL.$$$");
                return pid > 0 && ::stat(partial.c_str(), &st) == 0 && st.st_size > (16 << 20);
            },
            30000);
        if (pid > 0) ::kill(pid, SIGKILL);
        run.join();
        EXPECT_TRUE(under_way) << r.err;
        return r;
    }
};

TEST_F(DryRunKilled, ADryRunKilledHalfWayLeavesNothing) {
    long_kit();
    Trees before = trees(false);
    ProgramResult r = killed(true);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    Trees after = trees(false);
    EXPECT_EQ(tree_differences(before.c, after.c), "") << "no log, no journal, no partial copy";
    EXPECT_EQ(tree_differences(before.f, after.f), "");
}

// A killed real run's journal: the dry run names the drive and plans
// nothing else; the next real run undoes it, as always.
TEST_F(DryRunKilled, ADriveHoldingAKilledRunsJournalIsNamedAndNothingElsePlanned) {
    long_kit();
    ProgramResult r = killed(false);
    ASSERT_TRUE(host_file_exists(s.c("INS_JRNL.$$$"))) << r.err;
    Trees before = trees(false);
    ProgramResult dry = start(kSingle, true);
    EXPECT_EQ(dry.status, 4) << dry.err;
    JsonValue plan = parsed(dry);
    EXPECT_EQ(plan["result"].text, "journal");
    ASSERT_EQ(plan["journals"].items.size(), 1u);
    EXPECT_EQ(plan["journals"].items[0]["drive"].text, "C:");
    EXPECT_EQ(plan["journals"].items[0]["state"].text, "unfinished");
    EXPECT_EQ(plan["changes"].items.size(), 0u);
    EXPECT_EQ(dry.err,
              "START.EXE: --dry-run: nothing is written on any drive; the plan of what the installation would do "
              "goes to standard output\n"
              "START.EXE: --dry-run: drive C: holds the journal of an installation that did not finish: the next run "
              "undoes it; nothing else is planned\n");
    EXPECT_EQ(tree_differences(before.c, trees(false).c), "");
}

// What a killed run left, undone by --recover alone: it says so, installs
// nothing, and a second --recover finds nothing left. The dry run then
// plans the installation, as the next playbook run does after its
// recovery.
TEST_F(DryRunKilled, RecoverUndoesAKilledRunsJournalAndNothingElse) {
    long_kit();
    Trees before = trees(false);
    killed(false);
    ASSERT_TRUE(host_file_exists(s.c("INS_JRNL.$$$")));
    std::vector<std::string> args = s.kit.drive_options();
    args.insert(args.end(), {"--drive", "F=" + f_dir(), "--recover"});
    ProgramResult r = s.kit.run_start(args, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "START.EXE: drive C: held an installation that did not finish: it is undone\n");
    TreeCompare how;
    how.directory_times = false;
    how.left_out = {".", "INS_INFO.$$$"};
    EXPECT_EQ(tree_differences(before.c, trees(false).c, how), "");
    EXPECT_FALSE(host_file_exists(s.c("ZELVO/ZELVO.EXE"))) << "a recovery installs nothing";
    r = s.kit.run_start(args, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "START.EXE: no mapped drive holds a journal: nothing to recover (this host is " + this_host_id() +
                         ")\n");
}

// Where the installer may make no namespace (a sandbox that refuses user
// namespaces to an ordinary user), the dry run says so and ends with
// status 2 before anything is asked or written.
TEST_F(DryRunEnds, WhereNoOverlayCanBeMadeTheDryRunEndsWithStatus2) {
    if (!fs::exists("/usr/bin/bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
    typical_kit();
    wrapper = {"/usr/bin/bwrap", "--unshare-user", "--uid", "1000", "--gid", "1000", "--disable-userns",
               "--dev-bind", "/", "/", "--"};
    Trees before = trees();
    ProgramResult r = start(kSingle, true);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("START.EXE: --dry-run: no user namespace can be made here"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing was written\n"), std::string::npos) << r.err;
    EXPECT_EQ(tree_differences(before.c, trees().c), "");
}

// An ordinary user's dry run, in a user namespace of its own: its plan is
// its real run's; a file another user owns, which its overlay cannot take,
// ends it with status 7 and a line that names the file.
TEST_F(DryRunEnds, AnOrdinaryUsersDryRunPlansWhatItsRealRunDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the test's folder to another user";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    typical_kit();
    s.put_c("CONFIG.SYS", "FILES=40\r\n");
    ASSERT_EQ(::chmod(s.kit.dir.c_str(), 0755), 0);
    for (const auto& e : fs::recursive_directory_iterator(s.kit.dir)) ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(s.kit.dir.c_str(), 65534, 65534), 0);
    // The user's own state folder, as an ordinary user has one.
    wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/env",
               "ZELVO_STATE_DIR=" + s.kit.dir + "/state"};
    ProgramResult probe = start(kSingle, true);
    if (probe.status == 2) GTEST_SKIP() << "no user namespace for an ordinary user here: " << probe.err;
    JsonValue plan = plan_then_install(kSingle);
    EXPECT_EQ(plan["result"].text, "installed") << plan["line"].text;

    // Again over a CONFIG.SYS root owns (writable for all, as the real run
    // would find it): the dry run cannot take it into its overlay.
    fs::remove_all(s.kit.drive_c());
    s.put_c("CONFIG.SYS", "FILES=40\r\n");
    ASSERT_EQ(::chown(s.kit.drive_c().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(s.c("CONFIG.SYS").c_str(), 0666), 0);
    Trees before = trees();
    ProgramResult r = start(kSingle, true);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.err.find("START.EXE: --dry-run: the installation would change " + s.c("CONFIG.SYS") +
                         ", which another user owns"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(parsed(r)["result"].text, "cannot-plan");
    EXPECT_EQ(tree_differences(before.c, trees().c), "");
}

}  // namespace
