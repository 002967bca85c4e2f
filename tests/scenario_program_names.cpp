// The three programs as a user meets them from a shell, under every name
// they are started by (start in the build, zelvo-start once installed,
// START.EXE from a kit's diskette): -h and --help, -V and --version, the
// help within 80 columns, and every line a program prints about itself on
// standard error beginning with that name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "text/utf8.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Columns a line takes on a terminal: its UTF-8 characters.
std::size_t columns(const std::string& line) {
    std::size_t n = 0;
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

class ProgramNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("names"));
        fs::create_directories(s.kit.dir + "/bin");
    }
    void TearDown() override { s.remove(); }

    // The program `binary` under the name `name`: a link in a folder of
    // the test's own, as a package or a user's shell would name it.
    std::string named(const std::string& binary, const std::string& name) {
        std::string link = s.kit.dir + "/bin/" + name;
        std::error_code ec;
        if (!fs::is_symlink(link, ec)) fs::create_symlink(binary, link);
        return link;
    }

    // The sample kit, built by mkkit into kit/.
    void build_sample() {
        std::string source = std::string(TEST_SOURCE_DIR) + "/examples/zelvo";
        ProgramResult made = run_program(mkkit_binary(), {source + "/kit.manifest", s.kit.dir + "/kit"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    InstallScenario s;
};

struct Program {
    std::string binary;
    std::vector<std::string> names;  // the build's own name first
};

std::vector<Program> programs() {
    return {{start_binary(), {"start", "zelvo-start", "START.EXE"}},
            {mkkit_binary(), {"mkkit", "zelvo-mkkit"}},
            {kitdump_binary(), {"kitdump", "zelvo-kitdump"}}};
}

TEST_F(ProgramNames, HelpAndVersionUnderEveryNameWithin80Columns) {
    for (const Program& p : programs()) {
        for (const std::string& name : p.names) {
            std::string program = named(p.binary, name);
            for (const char* option : {"-h", "--help"}) {
                ProgramResult r = run_program(program, {option});
                EXPECT_EQ(r.status, 0) << name << " " << option << r.err;
                EXPECT_EQ(r.err, "") << name << " " << option;
                EXPECT_EQ(r.out.rfind("Usage: " + name + " ", 0), 0u) << name << " " << option << "\n" << r.out;
                EXPECT_NE(r.out.find("-h, --help"), std::string::npos) << name;
                EXPECT_NE(r.out.find("-V, --version"), std::string::npos) << name;
                for (const std::string& line : lines_of(r.out))
                    EXPECT_LE(columns(line), 80u) << name << " " << option << ": " << line;
            }
            for (const char* option : {"-V", "--version"}) {
                ProgramResult r = run_program(program, {option});
                EXPECT_EQ(r.status, 0) << name << " " << option << r.err;
                EXPECT_EQ(r.out, name + " " + ZEL_VERSION + "\n") << option;
            }
        }
    }
}

// A file name is any bytes; what the programs say about themselves is UTF-8
// all the same, each byte of the name that is no UTF-8 shown as U+FFFD.
TEST_F(ProgramNames, ANameThatIsNoUtf8GivesUtf8HelpAndVersion) {
    for (const Program& p : programs()) {
        std::string base = p.names.front();
        std::string program = named(p.binary, "z\xFF\xC0\x80-" + base);
        std::string shown = "z\uFFFD\uFFFD\uFFFD-" + base;
        ProgramResult help = run_program(program, {"--help"});
        EXPECT_EQ(help.status, 0) << base << help.err;
        EXPECT_EQ(help.out.rfind("Usage: " + shown + " ", 0), 0u) << help.out;
        EXPECT_TRUE(utf8_valid(help.out)) << base;
        ProgramResult version = run_program(program, {"--version"});
        EXPECT_EQ(version.out, shown + " " + ZEL_VERSION + "\n");
    }
}

// After "--" a DOS argument that reads like -h is the installer's own: the
// distribution directory "-h", which does not exist.
TEST_F(ProgramNames, AShortOptionAfterTheEndOfTheHostOptionsIsTheDosCommandLine) {
    build_sample();
    std::vector<std::string> args = s.kit.drive_options();
    args.insert(args.end(), {"--keys", s.kit.dir + "/nokeys", "--", "-h"});
    write_host_file(s.kit.dir + "/nokeys", "");
    ProgramResult r = run_program(s.kit.disk(1) + "/START.EXE", args, s.kit.disk(1));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "\nУказан неправильный путь !\nВызов : START.EXE <Путь>\n");
}

// Each kind of line a program prints about itself, from a run that ends
// with it: every line of standard error starts with the name the program
// was started by.
struct SelfMessage {
    const char* what;
    int program;                     // index into programs()
    std::vector<std::string> args;   // "@" stands for the test's folder
    int status;
    const char* says;                // a part of standard error
    bool in_kit = false;             // run in DISK1 with the kit's drives first
};

std::vector<SelfMessage> self_messages() {
    return {
        {"an unknown host option", 0, {"--frobnicate"}, 2, "unknown option --frobnicate"},
        {"a wrong option value", 0, {"--drive", "Q"}, 2, "--drive: expected L=DIR"},
        {"a wrong kit key", 0, {"--kit-key", "0x100"}, 2, "--kit-key: expected one byte"},
        {"no drive C: by default", 0, {"HOME=@/nowhere"}, 2, "no --drive given"},
        {"no terminal to draw on", 0, {}, 1, "no terminal to draw on", true},
        {"a used-up key script", 0, {"--keys", "@/keys"}, 3, "key script used up", true},
        {"a screen dump that cannot be written", 0, {"--keys", "@/keys", "--screen-dump", "/dev/full"}, 3,
         "cannot write the screen dump", true},
        {"an answer file with a fault", 0, {"--answers", "@/bad.ans"}, 5, "bad.ans:1: unknown key 'colour'", true},
        {"an unattended installation's progress", 0, {"--answers", "@/good.ans"}, 0, "installed in C:\\ZELVO\\",
         true},
        {"an unattended run ended by a message", 0, {"--answers", "@/good.ans", "--drive-free", "C=1"}, 4,
         "ended by message 0x003", true},
        {"mkkit: an unknown option", 1, {"--frobnicate"}, 2, "unknown option --frobnicate"},
        {"mkkit: no manifest", 1, {"@/none.manifest", "@/out"}, 1, "none.manifest"},
        {"mkkit: a kit with faults", 1, {"@/faulty.manifest", "@/out"}, 1, "fault: K.###: entry 1"},
        {"kitdump: an unknown option", 2, {"--frobnicate"}, 2, "unknown option --frobnicate"},
        {"kitdump: no file", 2, {"@/none.###"}, 1, "none.###"},
        {"kitdump: a wrong table call", 2, {"--table"}, 2, "--table"},
    };
}

TEST_F(ProgramNames, EveryLineAProgramPrintsAboutItselfStartsWithItsName) {
    build_sample();
    const std::string& d = s.kit.dir;
    write_host_file(d + "/keys", "Enter\n");
    write_host_file(d + "/bad.ans", "colour = blue\n");
    write_host_file(d + "/good.ans", "target = C:\\ZELVO\nnetwork = no\n");
    write_host_file(d + "/faulty.manifest", "control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile missing.dat keep\n");
    std::vector<Program> all = programs();
    for (const SelfMessage& c : self_messages()) {
        const Program& p = all[c.program];
        for (const std::string& name : p.names) {
            std::vector<std::string> args;
            std::vector<std::string> env;
            for (std::string a : c.args) {
                if (a[0] == '@') a = d + a.substr(1);
                if (a.rfind("HOME=", 0) == 0)
                    env.push_back(a);
                else
                    args.push_back(a);
            }
            std::string dir;
            if (c.in_kit) {
                std::vector<std::string> drives = s.kit.drive_options();
                args.insert(args.begin(), drives.begin(), drives.end());
                dir = s.kit.disk(1);
                s.clear_c();
            }
            // START.EXE is the kit's own copy; the other names are links.
            std::string program = name == "START.EXE" ? s.kit.disk(1) + "/START.EXE" : named(p.binary, name);
            // Without a controlling terminal, so that "no terminal" is true
            // wherever the tests run.
            std::vector<std::string> command = {"--wait", "env"};
            command.insert(command.end(), env.begin(), env.end());
            command.push_back(program);
            command.insert(command.end(), args.begin(), args.end());
            ProgramResult r = run_program("/usr/bin/setsid", command, dir);
            std::string label = std::string(c.what) + " as " + name;
            EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << label << "\n" << r.err;
            ASSERT_FALSE(r.err.empty()) << label;
            for (const std::string& line : lines_of(r.err))
                EXPECT_EQ(line.rfind(name + ": ", 0), 0u) << label << ": " << line;
        }
    }
}

}  // namespace
