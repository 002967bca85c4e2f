// The host options: taken off the front of argv, refused with one clear
// line, and applied to the DOS layer (with the documented defaults).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/host_options_parse.h"
#include "dos/dos.h"
#include "driver/host_setup.h"
#include "host/host_calls.h"
#include "kit/kit_key.h"
#include "run/host_options.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

namespace {

// What one call of parse gives back. The settings themselves land in the global host_options, and
// rest is filled only when the result is HOST_PARSE_RUN.
struct Parsed {
    HostParseResult result;
    std::string error;
    std::vector<std::string> rest;  // the installer's command line
};

// Runs the parser as main would, with a program name put in front. The arguments are taken by
// value, so the char pointers lead to writable strings that live until the call ends, and rest
// holds copies that outlive them.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/local/bin/start");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // main's argv ends with a null pointer that argc does not count. The parser moves argc and av
    // past the options, and the check after the loop makes sure that av[argc] is still that null.
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    char** av = argv.data();
    Parsed p;
    p.result = host_options_parse(&argc, &av, &p.error);
    if (p.result == HOST_PARSE_RUN) {
        for (int i = 0; i < argc; ++i) p.rest.push_back(av[i]);
        EXPECT_EQ(av[argc], nullptr);
    }
    return p;
}

}  // namespace

// The parser writes to the global host_options, and the tests change HOME and the current
// directory, which belong to the whole process. The fixture saves these and puts them back, so
// that no test sees what another one left.
class HostOptionsTest : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        host_options = HostOptions{};
        saved_cwd_ = fs::current_path().string();
        const char* home = std::getenv("HOME");
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        saved_home_ = home ? home : "";
    }
    void TearDown() override {
        // Comes before DosTree::TearDown, since a test may have made a folder of the tree the
        // current directory.
        fs::current_path(saved_cwd_);
        setenv("HOME", saved_home_.c_str(), 1);
        host_options = HostOptions{};
        DosTree::TearDown();
    }
    std::string saved_cwd_, saved_home_;
};

// A directory whose name holds ':' is one diskette when it exists whole;
// otherwise ':' separates the diskettes of a changer.
TEST_F(HostOptionsTest, AColonInADriveDirectoryIsReadAsTheDirectoriesSay) {
    make_dir("kit:1");
    make_dir("d1");
    make_dir("d2");
    // Both values hold a colon. "kit:1" exists under its whole name and stays one entry, while no
    // directory has the whole name of d1, colon, d2, so that value is split into two.
    Parsed p = parse({"--drive", "A=" + host("kit:1"), "--drive", "B=" + host("d1") + ":" + host("d2")});
    ASSERT_EQ(p.result, HOST_PARSE_RUN) << p.error;
    ASSERT_EQ(host_options.drives.size(), 2u);
    EXPECT_EQ(host_options.drives[0].dirs, std::vector<std::string>{host("kit:1")});
    EXPECT_EQ(host_options.drives[1].dirs, (std::vector<std::string>{host("d1"), host("d2")}));
}

TEST_F(HostOptionsTest, OptionsAreTakenOffAndTheDosCommandLineStays) {
    make_dir("d1");
    make_dir("d2");
    make_dir("c");
    make_file("keys.txt", "Enter");
    // The two ways to give a value are mixed on purpose. In --drive=C=DIR the option ends at the
    // first '=' and the value is still C=DIR. The drive letter is given once in lower case and
    // once in upper case.
    Parsed p = parse({"--drive", "a=" + host("d1") + ":" + host("d2"), "--drive=C=" + host("c"),
                      "--drive-free", "C=100", "--dos-memory", "100000", "--clock", "2024-03-15T13:45:30",
                      "--kit-key", "0x5A", "--quiet", "--keys", host("keys.txt"), "--screen-dump",
                      host("dump.txt"), "\\KIT", "--not-mine"});
    ASSERT_EQ(p.result, HOST_PARSE_RUN) << p.error;
    // \KIT is the first argument that is no option, so --not-mine after it is passed on and not
    // refused as unknown.
    EXPECT_EQ(p.rest, (std::vector<std::string>{"/usr/local/bin/start", "\\KIT", "--not-mine"}));
    ASSERT_EQ(host_options.drives.size(), 2u);
    EXPECT_EQ(host_options.drives[0].drive, 0);
    EXPECT_EQ(host_options.drives[0].dirs, (std::vector<std::string>{host("d1"), host("d2")}));
    // Drives are numbered from 0 for A, so C is 2.
    EXPECT_EQ(host_options.drives[1].drive, 2);
    // The cap is kept in the unit it was given in, 100 for C=100; host_options_apply makes bytes
    // of it, as ApplyMapsTheDrivesAndTheRest checks.
    EXPECT_EQ(host_options.drive_free, (std::vector<std::pair<int, long>>{{2, 100}}));
    EXPECT_EQ(host_options.dos_memory, 100000);
    EXPECT_TRUE(host_options.clock_frozen);
    struct tm tm {};
    // The time given is local time, so it is turned back with localtime_r; the check then holds in
    // whatever time zone the tests run.
    localtime_r(&host_options.clock, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2024);
    EXPECT_EQ(tm.tm_hour, 13);
    EXPECT_EQ(tm.tm_sec, 30);
    EXPECT_EQ(host_options.kit_key, 0x5A);
    EXPECT_TRUE(host_options.quiet);
    EXPECT_EQ(host_options.keys_file, host("keys.txt"));
    EXPECT_EQ(host_options.screen_dump_file, host("dump.txt"));
}

TEST_F(HostOptionsTest, DoubleDashAndTheFirstOtherArgumentEndTheOptions) {
    // The "--" itself is dropped. What follows must not be parsed: "x" is not of the form L=DIR,
    // so reading --drive as an option here would fail.
    Parsed a = parse({"--quiet", "--", "--drive", "x"});
    ASSERT_EQ(a.result, HOST_PARSE_RUN);
    EXPECT_EQ(a.rest, (std::vector<std::string>{"/usr/local/bin/start", "--drive", "x"}));
    EXPECT_TRUE(host_options.quiet);
    Parsed b = parse({"KIT", "--quiet"});
    ASSERT_EQ(b.result, HOST_PARSE_RUN);
    EXPECT_EQ(b.rest, (std::vector<std::string>{"/usr/local/bin/start", "KIT", "--quiet"}));
    // The first parse set quiet and nothing between the two calls cleared it, so the parser itself
    // has to reset host_options.
    EXPECT_FALSE(host_options.quiet) << "a second parse starts afresh";
    // -1 stands for no --kit-key given; 0 could not, as it is a valid key.
    EXPECT_EQ(host_options.kit_key, -1);
    Parsed c = parse({});
    ASSERT_EQ(c.result, HOST_PARSE_RUN);
    EXPECT_EQ(c.rest, std::vector<std::string>{"/usr/local/bin/start"});
}

TEST_F(HostOptionsTest, MistakesGiveOneLineNamingTheProblem) {
    make_dir("c");
    make_file("plain");
    make_file("bad.keys", "Enter\nEntr\n");
    // "a:b" is a directory, and so are "a" and "b": either reading would do.
    make_dir("a:b");
    make_dir("a");
    make_dir("b");
    ASSERT_EQ(::mkfifo(host("pipe").c_str(), 0600), 0);
    fs::create_symlink(host("plain"), host("link"));
    fs::create_symlink(host("nowhere"), host("dangling"));
    // bind makes the socket's name in the file system, and the name stays after the descriptor is
    // closed. It is there only for --save-answers to refuse.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array and snprintf cuts what does not fit, so the tree's path has
    // to be short enough for the case below to find the socket under its full name.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", host("socket").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << host("socket");
    ::close(sock);
    // The case "A=a:b" uses relative names, which are found only from the root of the tree.
    fs::current_path(host(""));
    // says is a part of the message, looked for anywhere in it. The same fault can read
    // differently by drive: a plain file is "not a directory" for C: but "not a diskette image"
    // for A:. Numbers are tried just past their range, such as 0 and 86401 for 1 to 86400, and the
    // clock with a day that does not exist, 30 February, and with the last second before 1980,
    // where DOS dates begin.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--drive"}, "--drive needs a value"},
        {{"--drive", "C"}, "expected L=DIR"},
        {{"--drive", "1=" + host("c")}, "letter A to Z"},
        {{"--drive", "C=" + host("missing")}, "is not a directory"},
        {{"--drive", "C=" + host("plain")}, "is not a directory"},
        {{"--drive", "A=" + host("c") + "::" + host("c")}, "is not a directory"},
        {{"--drive", "A=" + host("plain")}, "not a diskette image"},
        {{"--drive", "C=" + host("c"), "--drive", "c=" + host("c")}, "given twice"},
        {{"--drive-free", "C=lots"}, "--drive-free"},
        {{"--drive-free", "C=-5"}, "--drive-free"},
        {{"--dos-memory", "700000"}, "0 to 655360"},
        {{"--dos-memory", "12k"}, "--dos-memory"},
        {{"--clock", "2024-03-15 13:45:30"}, "YYYY-MM-DDTHH:MM:SS"},
        {{"--clock", "2024-02-30T10:00:00"}, "--clock"},
        {{"--clock", "2024-13-01T10:00:00"}, "--clock"},
        {{"--clock", "2024-01-01T24:00:00"}, "--clock"},
        {{"--clock", "1979-12-31T23:59:59"}, "--clock"},
        {{"--kit-key", "0x100"}, "--kit-key"},
        {{"--kit-key", "key"}, "--kit-key"},
        {{"--keys", host("missing.txt")}, "cannot read"},
        {{"--keys", host("c")}, "not a regular file"},
        {{"--keys", host("bad.keys")}, "line 2: unknown key 'Entr'"},
        {{"--screen-dump", host("nodir/dump.txt")}, "--screen-dump"},
        {{"--screen-dump", host("c")}, "is a directory"},
        {{"--screen-dump", host("plain/dump.txt")}, "cannot write"},
        {{"--drive", "A=a:b"}, "ambiguous"},
        {{"--quiet=yes"}, "takes no value"},
        {{"--answers", host("missing.ans")}, "cannot read the answer file"},
        {{"--answers", host("c")}, "cannot read the answer file"},
        {{"--save-answers", host("nodir/site.ans")}, "--save-answers: cannot write"},
        // What --save-answers would replace must be a file: never a device,
        // a FIFO, a socket or a link, nor a directory.
        {{"--save-answers", "/dev/full"}, "(is a device, not a file)"},
        {{"--save-answers", host("pipe")}, "(is a FIFO, not a file)"},
        {{"--save-answers", host("socket")}, "(is a socket, not a file)"},
        {{"--save-answers", host("link")}, "(is a link, not a file)"},
        {{"--save-answers", host("dangling")}, "(is a link, not a file)"},
        {{"--save-answers", host("c")}, "(is a directory, not a file)"},
        {{"--save-answers", host("c") + "/"}, "(is a directory, not a file)"},
        {{"--exit-status=yes"}, "takes no value"},
        {{"--answers", host("plain"), "--keys", host("plain")}, "exclude each other"},
        {{"--answers", host("plain"), "--dos-status"}, "exclude each other"},
        {{"--dos-time-limit", "0"}, "from 1 to 86400"},
        {{"--dos-time-limit", "10m"}, "--dos-time-limit"},
        {{"--dos-time-limit", "86401"}, "from 1 to 86400"},
        {{"--program-time-limit", "0"}, "--program-time-limit: expected a number of seconds from 1 to 86400, got '0'"},
        {{"--program-time-limit", "-5"}, "from 1 to 86400"},
        {{"--unconfined-programs=yes"}, "takes no value"},
        {{"--dry-run", "--plan-format", "yaml"}, "expected text or json"},
        {{"--plan-format", "json"}, "give --dry-run or --verify too"},
        {{"--dry-run=yes"}, "takes no value"},
        {{"--verify", "ZELVO"}, "expected an installation root such as C:\\ZELVO, got 'ZELVO'"},
        {{"--uninstall", "C:ZELVO"}, "--uninstall: expected an installation root"},
        {{"--repair", "C:\\ZEL*"}, "--repair: expected an installation root"},
        {{"--verify", "C:\\ZELVO", "--uninstall", "C:\\ZELVO"}, "only one of --verify, --repair and --uninstall"},
        {{"--receipt-from-drive"}, "--receipt-from-drive goes with --verify, --repair or --uninstall"},
        {{"--verify", "C:\\ZELVO", "--dry-run"}, "--verify and --dry-run exclude each other"},
        {{"--uninstall", "C:\\ZELVO", "--answers", host("plain")}, "--uninstall and --answers exclude each other"},
        {{"--repair", "C:\\ZELVO", "--keys", host("plain")}, "takes its answers from the installation's receipt"},
        {{"--verify", "C:\\ZELVO", "--recover"}, "exclude each other"},
        {{"--uninstall", "C:\\ZELVO", "--plan-format", "json"}, "give --dry-run or --verify too"},
    };
    // Parsing alone must find each of these mistakes; host_options_apply is not called. One table
    // serves for all, as each parse starts from fresh options.
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, HOST_PARSE_ERROR) << c.args[0];
        // rfind with position 0 can match only at the very start, so this tests for the prefix.
        EXPECT_EQ(p.error.rfind("start: ", 0), 0u) << p.error;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
}

// A refused answer file says why, in the host's words; it once said
// "cannot read the answer file" whatever the reason.
TEST_F(HostOptionsTest, ARefusedAnswerFileGivesItsReason) {
    make_file("locked.ans");
    make_dir("c");
    ::chmod(host("locked.ans").c_str(), 0);
    // Root reads it all the same: the open then refuses as it would refuse
    // anyone else.
    static std::string locked;
    // Static, because host_calls.open is a plain function pointer: the lambda put there can
    // capture nothing, yet has to know the path.
    locked = host("locked.ans");
    // The whole table is kept, so that the replaced open does not stay in force for later tests.
    HostCalls saved = host_calls;
    if (::access(locked.c_str(), R_OK) == 0)
        host_calls.open = [](const char* path, int flags, mode_t mode) {
            // Only this one path is refused. Any other goes to the system's open, so the other
            // cases get their reasons from the system or from the host's own checks.
            if (locked == path) {
                errno = EACCES;
                return -1;
            }
            return ::open(path, flags, mode);
        };
    struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {host("missing.ans"), "No such file or directory"},
        {host("c"), "Is a directory"},
        {"/dev/null", "is a device, not a file"},
        {host("locked.ans"), "Permission denied"},
    };
    for (const auto& c : cases) {
        Parsed p = parse({"--answers", c.file});
        EXPECT_EQ(p.result, HOST_PARSE_ERROR) << c.file;
        // The whole message is compared, so nothing may stand before or after the reason.
        EXPECT_EQ(p.error, "start: --answers: cannot read the answer file '" + c.file + "': " + c.reason);
    }
    // Reached even when a case fails, as the loop uses only EXPECT checks, which do not leave the
    // test.
    host_calls = saved;
}

TEST_F(HostOptionsTest, UnattendedOptionsAreTaken) {
    // The answer file has to exist, since parsing already refuses one that cannot be read.
    // saved.ans need not: a new name in an existing folder will do.
    make_file("site.ans", "target = C:\\ZELVO\n");
    Parsed p = parse({"--answers", host("site.ans"), "--save-answers", host("saved.ans"), "--exit-status", "KIT"});
    // --exit-status is still taken: every run's status says how it ended.
    ASSERT_EQ(p.result, HOST_PARSE_RUN) << p.error;
    EXPECT_EQ(p.rest, (std::vector<std::string>{"/usr/local/bin/start", "KIT"}));
    EXPECT_EQ(host_options.answers_file, host("site.ans"));
    EXPECT_EQ(host_options.save_answers_file, host("saved.ans"));
    EXPECT_FALSE(host_options.dos_status);
    ASSERT_EQ(parse({"--dos-status"}).result, HOST_PARSE_RUN);
    EXPECT_TRUE(host_options.dos_status);
    // The left side of || is evaluated first, so dos_status is read after the new parse. The check
    // fails if that parse is refused or if dos_status is still set from the one before.
    EXPECT_FALSE(parse({}).result != HOST_PARSE_RUN || host_options.dos_status) << "a second parse starts afresh";
}

TEST_F(HostOptionsTest, TheKitsProgramsAreSandboxedAndTimedUnlessTheOptionsSayOtherwise) {
    Parsed d = parse({});
    ASSERT_EQ(d.result, HOST_PARSE_RUN);
    EXPECT_FALSE(host_options.unconfined_programs);
    EXPECT_EQ(host_options.program_time_limit, 600) << "ten minutes";
    // --dos-time-limit and --program-time-limit set the same field, in seconds; the parse after
    // this one uses the other name, with its value after '='.
    Parsed p = parse({"--unconfined-programs", "--dos-time-limit", "30", "KIT"});
    ASSERT_EQ(p.result, HOST_PARSE_RUN) << p.error;
    EXPECT_TRUE(host_options.unconfined_programs);
    EXPECT_EQ(host_options.program_time_limit, 30) << "the older name of the one limit";
    Parsed q = parse({"--program-time-limit=45", "KIT"});
    ASSERT_EQ(q.result, HOST_PARSE_RUN) << q.error;
    EXPECT_EQ(host_options.program_time_limit, 45);
}

TEST_F(HostOptionsTest, ADryRunPlansAsTextUnlessJsonIsAsked) {
    ASSERT_EQ(parse({}).result, HOST_PARSE_RUN);
    EXPECT_FALSE(host_options.dry_run);
    Parsed t = parse({"--dry-run", "KIT"});
    ASSERT_EQ(t.result, HOST_PARSE_RUN) << t.error;
    EXPECT_TRUE(host_options.dry_run);
    EXPECT_FALSE(host_options.plan_json);
    // --plan-format comes before the --dry-run it depends on and is still accepted, so whether the
    // two go together can be judged only once all options are read.
    Parsed j = parse({"--plan-format=json", "--dry-run"});
    ASSERT_EQ(j.result, HOST_PARSE_RUN) << j.error;
    EXPECT_TRUE(host_options.dry_run && host_options.plan_json);
}

TEST_F(HostOptionsTest, AReceiptsUseTakesItsRootAndTheOptionsThatGoWithIt) {
    // args holds the root either as the second argument or, after '=', within the first; the check
    // of receipt_root below tells the two apart.
    struct Case {
        std::vector<std::string> args;
        ReceiptUse use;
        bool json, dry, from_drive;
    } cases[] = {
        {{"--verify", "c:\\zelvo"}, ReceiptUse::verify, false, false, false},
        {{"--verify", "C:\\ZELVO", "--plan-format", "json", "--receipt-from-drive"}, ReceiptUse::verify, true, false,
         true},
        {{"--repair", "F:\\ZELVO", "--dry-run"}, ReceiptUse::repair, false, true, false},
        {{"--uninstall=C:\\ZELVO", "--dry-run", "--plan-format", "json"}, ReceiptUse::uninstall, true, true, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result, HOST_PARSE_RUN) << c.args[0] << ": " << p.error;
        EXPECT_EQ(host_options.receipt_use, c.use) << c.args[0];
        // The root is compared from its second character on, which leaves the case of the drive
        // letter open, while the rest must be kept as typed. In "--uninstall=C:\ZELVO" the '=' is
        // at index 11, so substr(13) skips it and the letter and gives ":\ZELVO".
        EXPECT_EQ(host_options.receipt_root.substr(1), c.args[0].find('=') == std::string::npos
                                                           ? c.args[1].substr(1)
                                                           : c.args[0].substr(c.args[0].find('=') + 2));
        EXPECT_EQ(host_options.plan_json, c.json);
        EXPECT_EQ(host_options.dry_run, c.dry);
        EXPECT_EQ(host_options.receipt_from_drive, c.from_drive);
    }
}

TEST_F(HostOptionsTest, HelpAndVersionArePrintedAndEndTheRun) {
    // The parser prints the help itself, so the capture has to start before the call.
    testing::internal::CaptureStdout();
    // --frobnicate is refused elsewhere as unknown; here --help ends the parse before it is
    // reached.
    Parsed h = parse({"--help", "--frobnicate"});
    std::string help = testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.result, HOST_PARSE_EXIT_0);
    EXPECT_NE(help.find("--drive A=D1:D2:D3"), std::string::npos);
    EXPECT_NE(help.find("$HOME/dos/c"), std::string::npos);
    EXPECT_NE(help.find("Examples:"), std::string::npos);
    for (const char* status : {"  4  ended by a message", "  5  refused by a fault of the answer file",
                               "  8  the output asked for",
                               "--answers FILE", "--save-answers FILE", "--dos-status", "--unconfined-programs",
                               "--program-time-limit SECONDS", "--dos-time-limit SECONDS", "bubblewrap",
                               "DOSBox", "--verify ROOT", "--repair ROOT", "--uninstall ROOT", "--receipt-from-drive",
                               "  10 --verify: the installation differs", "  11 --verify, --repair, --uninstall: the root has no receipt",
                               "ZELVO_STATE_DIR"})
        EXPECT_NE(help.find(status), std::string::npos) << status;
    // GetCapturedStdout ended the first capture, so the version needs a new one.
    testing::internal::CaptureStdout();
    Parsed v = parse({"--version"});
    std::string version = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v.result, HOST_PARSE_EXIT_0);
    EXPECT_EQ(version, std::string("start ") + ZEL_VERSION + "\n");
}

TEST_F(HostOptionsTest, ApplyMapsTheDrivesAndTheRest) {
    make_file("kit/d1/START.EXE");
    make_dir("kit/d2");
    make_dir("c");
    // Parsing only fills host_options; the DOS layer is changed by host_options_apply further
    // down, so both have to run, in this order.
    ASSERT_EQ(parse({"--drive", "A=" + host("kit/d1") + ":" + host("kit/d2"), "--drive", "C=" + host("c"),
                     "--drive-free", "C=64", "--dos-memory", "30000", "--clock", "2001-02-03T04:05:06"})
                  .result,
              HOST_PARSE_RUN);
    // The current directory decides which drive is the current one. It is put inside the first
    // diskette of A:, so drive 0 is expected and not C:.
    fs::current_path(host("kit/d1"));
    std::string error;
    ASSERT_EQ(host_options_apply(&error), 0) << error;
    EXPECT_EQ(dos_get_drive(), 0) << "the host's directory lies inside A:";
    // A: was given two directories, which makes it the changer.
    EXPECT_EQ(dos_changer_drive(), 0);
    DosDiskFree df;
    ASSERT_EQ(dos_get_disk_free(2, &df), 0);
    // The first factor is widened to 64 bits, so that the product cannot overflow. --drive-free
    // C=64 means 64 KB, so 65536 bytes are expected.
    EXPECT_EQ(uint64_t{df.avail_clusters} * df.sectors_per_cluster * df.bytes_per_sector, 64u * 1024);
    // --dos-memory counts bytes, and with nothing allocated yet the largest block is the whole
    // 30000.
    EXPECT_EQ(dos_largest_free_block(), 30000u);
    DosDate d;
    dos_get_date(&d);
    EXPECT_EQ(d.year, 2001);
    EXPECT_EQ(d.day, 3);
}

TEST_F(HostOptionsTest, DefaultsAreTheCurrentDirectoryAndHomeDosC) {
    // The default hard disk has to be there before the options are applied; it is not made on
    // demand.
    make_dir("home/dos/c");
    make_file("kit/START.EXE");
    setenv("HOME", host("home").c_str(), 1);
    fs::current_path(host("kit"));
    ASSERT_EQ(parse({}).result, HOST_PARSE_RUN);
    std::string error;
    ASSERT_EQ(host_options_apply(&error), 0) << error;
    EXPECT_EQ(dos_drive_host_dir(0), host("kit"));
    EXPECT_EQ(dos_drive_host_dir(2), host("home/dos/c"));
    // With no --drive only A: and C: are mapped, so B: (1) does not exist.
    EXPECT_FALSE(dos_drive_exists(1));
    EXPECT_EQ(dos_get_drive(), 0);
}

// Without --drive, a current directory named with a number at its end and
// the siblings with the numbers after it are the diskettes of A:, in
// order, as long as they follow on (letters without regard to case).
TEST_F(HostOptionsTest, TheCurrentDirectoryAndItsNumberedSiblingsAreTheDiskettesOfA) {
    make_dir("home/dos/c");
    setenv("HOME", host("home").c_str(), 1);
    // Several names are there to mislead. DISK10 must not follow DISK1 or DISK5, B2 has another
    // stem than A1, and D3 follows D02 although it lacks the zero, as the numbers are compared by
    // value.
    for (const char* dir : {"kit/DISK1", "kit/disk2", "kit/Disk3", "kit/DISK5", "kit/DISK10", "set/A1", "set/A2",
                            "set/B2", "zero/D01", "zero/D02", "zero/D3", "plain/KIT"})
        make_dir(dir);
    make_file("kit/DISK4");  // a file, not a diskette: the run of numbers ends
    // disks lists the expected diskettes in the order they go in. Counting starts at the current
    // directory: from disk2 the set is disk2 and Disk3, and DISK1 is left out.
    struct Case {
        const char* here;
        std::vector<std::string> disks;
    } cases[] = {
        {"kit/DISK1", {"kit/DISK1", "kit/disk2", "kit/Disk3"}},
        {"kit/disk2", {"kit/disk2", "kit/Disk3"}},
        {"kit/DISK5", {"kit/DISK5"}},
        {"set/A1", {"set/A1", "set/A2"}},
        {"zero/D01", {"zero/D01", "zero/D02", "zero/D3"}},
        {"plain/KIT", {"plain/KIT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.here);
        fs::current_path(host(c.here));
        // An empty command line also clears what the previous case left in host_options, so the
        // diskettes are looked for afresh.
        ASSERT_EQ(parse({}).result, HOST_PARSE_RUN);
        std::string error;
        ASSERT_EQ(host_options_apply(&error), 0) << error;
        // An ASSERT, because the loop below swaps once for each expected diskette and would mean
        // little with another number of them.
        ASSERT_EQ(dos_diskette_count(0), static_cast<int>(c.disks.size()));
        // The directory is checked before each swap, so the current directory must be the diskette
        // that is in at the start, and each swap must bring the next one of the list.
        for (const std::string& disk : c.disks) {
            EXPECT_EQ(dos_drive_host_dir(0), host(disk));
            dos_swap_diskette(0);
        }
        // A single diskette makes no changer, and -1 says that there is none.
        EXPECT_EQ(dos_changer_drive(), c.disks.size() > 1 ? 0 : -1);
        EXPECT_EQ(dos_drive_host_dir(2), host("home/dos/c"));
    }
}

TEST_F(HostOptionsTest, AMissingDefaultHardDiskIsAClearErrorAndIsNotCreated) {
    // Only the home folder is made, without dos/c in it.
    make_dir("home");
    setenv("HOME", host("home").c_str(), 1);
    // Parsing succeeds: the default drives are looked for only when the options are applied.
    ASSERT_EQ(parse({}).result, HOST_PARSE_RUN);
    std::string error;
    EXPECT_EQ(host_options_apply(&error), -1);
    EXPECT_NE(error.find(host("home") + "/dos/c"), std::string::npos) << error;
    EXPECT_NE(error.find("--drive C=DIR"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Looks for the parent, home/dos, so that a path made only half-way would be noticed too.
    EXPECT_FALSE(host_exists("home/dos"));
}

TEST_F(HostOptionsTest, AFreeSpaceCapForAnUnmappedDriveIsRefused) {
    make_dir("c");
    // A cap for D: is well formed, so the parser takes it. That D: has no directory comes out only
    // in host_options_apply, which maps the drives.
    ASSERT_EQ(parse({"--drive", "C=" + host("c"), "--drive-free", "D=10"}).result, HOST_PARSE_RUN);
    std::string error;
    EXPECT_EQ(host_options_apply(&error), -1);
    EXPECT_NE(error.find("D: is not mapped"), std::string::npos) << error;
}

TEST(KitKey, OneSetOfFormsForEveryProgram) {
    // A key is one byte, 0 to 255, in decimal or in hex after 0x or 0X, and -1 means refused.
    // Leading zeros do not make a number octal: "090" is 90, which is also 0x5A (5 * 16 + 10).
    // Signs, spaces and hex digits without the prefix are refused, and so is "0x" with no digit
    // after it.
    struct {
        const char* text;
        int key;
    } cases[] = {{"0x5A", 0x5A}, {"0x005A", 0x5A}, {"90", 0x5A}, {"0x5a", 0x5A}, {"0X5A", 0x5A}, {"090", 90},
                 {"0x0", 0},     {"0", 0},         {"0xFF", 255}, {"255", 255},  {"256", -1},   {"0x100", -1},
                 {"", -1},       {"0x", -1},       {"-1", -1},   {"+1", -1},    {"1 ", -1},    {" 1", -1},
                 {"ab", -1},     {"0x5G", -1},     {"5A", -1}};
    for (auto& c : cases) EXPECT_EQ(parse_kit_key(c.text), c.key) << c.text;
    // A null pointer is refused like any other text that is no key, so a caller may pass on a
    // value that was not given.
    EXPECT_EQ(parse_kit_key(nullptr), -1);
}
