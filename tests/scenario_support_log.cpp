// The support log of the real installer (--log FILE), read back: a
// completed run names its version, command line, drives, kit, answers,
// every file and directory it made with the size the file has, the lines
// of CONFIG.SYS it changed and its end; a run a message box ended names
// the report, the line said on standard error and status 4; a second run
// adds to the same file; a place that is no regular file is refused with
// status 2 before anything is drawn. The DOS log keeps its own life.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace fs = std::filesystem;

namespace {

const char* kManifest = R"(distribution \
payload ZELVO.EXE file payload/ZELVO.EXE
payload BASE.DAT folder payload/base
control ZELVO.###
    title        Проверочный комплект
    kb-fresh     100
    kb-update    100
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         base.dat replace
    version      1
)";

class SupportLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("support"));
        s.payload("ZELVO.EXE", std::string(5000, 'z'));
        s.payload("base/DATA.DBF", "table data");
        s.payload("base/SUB/NOTE.TXT", "a note");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        log_path = s.kit.dir + "/support.log";
    }
    void TearDown() override { s.remove(); }

    // The lines of the log without their times; each line must have one.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = read_host_file(log_path);
        std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}  (.*)$)");
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, stamp)) << "no time: " << line;
            out.push_back(m.size() > 1 ? m.str(1) : line);
            start = end + 1;
        }
        return out;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
    int count_starting(const std::string& head) const {
        int n = 0;
        for (const std::string& l : lines()) n += l.rfind(head, 0) == 0;
        return n;
    }

    InstallScenario s;
    std::string log_path;
};

TEST_F(SupportLog, ACompletedRunNamesItsKitAnswersEveryFileWithItsSizeAndItsEnd) {
    s.put_c("CONFIG.SYS", "FILES=20\r\nDEVICE=HIMEM.SYS\r\n");
    ProgramResult r = s.run("Enter Enter Enter Enter", {"--log", log_path});
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    std::vector<std::string> l = lines();
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ(l[0].rfind(std::string("START.EXE ") + ZEL_VERSION + ": the run begins", 0), 0u) << l[0];
    EXPECT_NE(l[1].find("command line: " + s.kit.disk(1) + "/START.EXE --drive A=" + s.kit.disk(1)), std::string::npos)
        << l[1];
    EXPECT_TRUE(has("drive A: " + fs::canonical(s.kit.disk(1)).string())) << read_host_file(log_path);
    EXPECT_TRUE(has("drive C: " + fs::canonical(s.kit.drive_c()).string()));
    EXPECT_TRUE(has("kit: control file ZELVO.### in A:\\, title 'Проверочный комплект'"));
    EXPECT_TRUE(has("answer: target = C:\\ZELVO\\"));
    EXPECT_TRUE(has("answer: network = no"));
    EXPECT_TRUE(has("made directory C:\\ZELVO"));
    EXPECT_TRUE(has("made directory C:\\ZELVO\\SUB"));
    EXPECT_TRUE(has("C:\\CONFIG.SYS: line 'FILES=20' became 'FILES=120'")) << read_host_file(log_path);
    EXPECT_TRUE(has("C:\\CONFIG.SYS: line added: BUFFERS=30"));
    EXPECT_TRUE(has("C:\\AUTOEXEC.BAT: line added: SET CLIPPER=F120"));
    EXPECT_EQ(l.back().rfind("the run ended with exit status 0 (installed) after ", 0), 0u) << l.back();

    // Every file the run left, with the size it has, as the last word the
    // log has on it.
    std::map<std::string, long long> last;
    std::regex written(R"(^(?:made file|rewrote file|renamed .* to|put .* in the place of) (C:\\.*), (\d+) bytes?$)");
    for (const std::string& line : l) {
        std::smatch m;
        if (std::regex_match(line, m, written)) last[m.str(1)] = std::stoll(m.str(2));
    }
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(s.kit.drive_c())) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), s.kit.drive_c()).string();
        std::string dos = "C:\\";
        for (char c : rel) dos += c == '/' ? '\\' : c;
        ASSERT_TRUE(last.count(dos)) << dos << " is not in the log:\n" << read_host_file(log_path);
        EXPECT_EQ(last[dos], static_cast<long long>(entry.file_size())) << dos;
        ++files;
    }
    EXPECT_GE(files, 5);
    // The DOS log has its own life: made, and gone at the normal end.
    EXPECT_EQ(count_starting("removed file C:\\INS_INFO.$$$, "), 1);
    EXPECT_FALSE(s.log_left());
}

TEST_F(SupportLog, AFailedRunNamesItsReportAndStatusAndASecondRunAddsToIt) {
    ProgramResult failed = s.run("Enter Enter Enter", {"--log", log_path, "--drive-free", "C=10"});
    ASSERT_EQ(failed.status, 4) << failed.err;
    const std::string report = "message 0x003: На диске C необходимо еще 90 Кбайт: Освободите необходимое";
    std::vector<std::string> l = lines();
    int reports = 0;
    for (const std::string& line : l)
        if (line.rfind(report, 0) == 0) {
            ++reports;
            EXPECT_NE(line.find("; answered with Enter"), std::string::npos) << line;
        }
    EXPECT_EQ(reports, 1) << read_host_file(log_path);
    EXPECT_TRUE(has("said: " + failed.err.substr(0, failed.err.size() - 1))) << read_host_file(log_path);
    EXPECT_EQ(l.back().rfind("the run ended with exit status 4 (ended by a message box) after ", 0), 0u) << l.back();
    EXPECT_TRUE(s.log_left()) << "the DOS log stays after a fatal end";

    // The next run adds its own lines after them.
    std::size_t before = l.size();
    s.clear_c();
    ProgramResult left = s.run("Esc", {"--log", log_path});
    ASSERT_EQ(left.status, 6);
    l = lines();
    EXPECT_GT(l.size(), before);
    EXPECT_EQ(count_starting(std::string("START.EXE ") + ZEL_VERSION + ": the run begins"), 2);
    EXPECT_TRUE(has("said: " + left.err.substr(0, left.err.size() - 1))) << read_host_file(log_path);
    EXPECT_EQ(l.back().rfind("the run ended with exit status 6 (left by the user) after ", 0), 0u) << l.back();
}

// A run that wrote files and then ended on a message box is rolled back:
// its log names what it made, that it undid all of it, and its status;
// the drive is as before.
TEST_F(SupportLog, ARolledBackRunSaysWhatItMadeAndThatItUndidIt) {
    fs::remove_all(s.kit.dir + "/kit");
    std::string why;
    ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
    // Only diskette 1 in the changer: the file of diskette 2 is nowhere.
    fs::rename(s.kit.disk(2), s.kit.dir + "/away");
    fs::rename(s.kit.disk(3), s.kit.dir + "/away3");
    write_host_file(s.kit.dir + "/site.ans", "target = C:\\ZELVO\nnetwork = no\n");
    std::vector<std::string> args = s.kit.drive_options();
    args.insert(args.end(), {"--answers", s.kit.dir + "/site.ans", "--log", log_path, "--quiet"});
    ProgramResult r = run_program(s.kit.disk(1) + "/START.EXE", args, s.kit.disk(1));
    ASSERT_EQ(r.status, 4) << r.err;
    std::vector<std::string> l = lines();
    std::size_t made = 0, rolled = 0, end = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i].ends_with(" C:\\ZELVO\\ONE.BIN, 3000 bytes")) made = i;
        if (l[i] == "rolled back: every change of the run is undone: the drives are as they were before it") rolled = i;
        if (l[i].rfind("the run ended with exit status 4 (ended by a message box)", 0) == 0) end = i;
    }
    EXPECT_TRUE(made > 0 && rolled > made && end > rolled) << read_host_file(log_path);
    EXPECT_FALSE(fs::exists(s.c("ZELVO"))) << "undone";
}

// The log is a record: each time with its offset from UTC, the head names
// the host and the user, and a host string cannot forge a line or make
// the file other than UTF-8. A newline in a drive folder's name once
// made a line of its own, and a \377 byte made the log invalid UTF-8.
TEST_F(SupportLog, HostStringsAreEscapedSoOneLineIsOneEventInUtf8) {
    std::string odd = s.kit.dir + "/c\n2026-12-21 10:30:00.000 +0000  answer: target = D:\\EVIL\\\xFF";
    fs::create_directories(odd);
    s.kit.write_keys("Enter Enter Enter Enter");
    std::vector<std::string> args = s.kit.headless_options("", true);
    args[3] = "C=" + odd;
    args.insert(args.end(), {"--log", log_path});
    ProgramResult r = s.kit.run_start(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_host_file(log_path);
    EXPECT_TRUE(utf8_valid(text));
    std::vector<std::string> l = lines();
    std::string escaped = s.kit.dir + "/c\\x0A2026-12-21 10:30:00.000 +0000  answer: target = D:\\\\EVIL\\\\\\xFF";
    EXPECT_TRUE(has("drive C: " + escaped)) << text;
    EXPECT_NE(l[1].find(" --drive C=" + escaped + " "), std::string::npos) << l[1];
    EXPECT_EQ(count_starting("answer: target = "), 1) << "no line forged: " << text;
    // A copy is named before it is made, so that a run killed during it
    // names the file being written.
    auto copying = std::find(l.begin(), l.end(), "copying A:\\zelvo.exe to C:\\ZELVO\\zelvo.exe");
    ASSERT_NE(copying, l.end()) << text;
    ASSERT_NE(copying + 1, l.end());
    EXPECT_EQ(copying[1].rfind("made file C:\\ZELVO\\PARTIAL.$$$, ", 0), 0u) << copying[1];
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string user = getpwuid(getuid())->pw_name;
    EXPECT_TRUE(l[0].ends_with(") on host " + std::string(host) + " as user " + user + " (uid " +
                               std::to_string(getuid()) + ")"))
        << l[0];
    // The offset is the host's own at that moment.
    std::time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char zone[16];
    std::strftime(zone, sizeof zone, "%z", &tm);
    EXPECT_EQ(text.substr(24, 5), zone) << text.substr(0, 40);
}

// Each box is logged as it is shown and again as it is answered, and each
// answer as it is given, so that a run killed at any of them names it.
TEST_F(SupportLog, BoxesAndAnswersAreLoggedAsTheyHappen) {
    ProgramResult r = s.run("Enter Enter Enter", {"--log", log_path, "--drive-free", "C=10"});
    ASSERT_EQ(r.status, 4) << r.err;
    std::vector<std::string> l = lines();
    std::vector<std::string> events;
    for (const std::string& line : l)
        if (line.rfind("answer: ", 0) == 0 || line.rfind("box shown: ", 0) == 0 || line.rfind("message 0x", 0) == 0)
            events.push_back(line.substr(0, line.find(':', line.find(':') + 1)));
    EXPECT_EQ(events, (std::vector<std::string>{"answer: target = C", "answer: network = no", "box shown: message 0x003",
                                                "message 0x003: На диске C необходимо еще 90 Кбайт"}))
        << read_host_file(log_path);
}

TEST_F(SupportLog, APlaceThatIsNoRegularFileIsRefusedBeforeAnythingIsDrawn) {
    fs::create_directories(s.kit.dir + "/dir");
    ASSERT_EQ(mkfifo((s.kit.dir + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(s.kit.dir + "/elsewhere", s.kit.dir + "/link");
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {"/dev/null", "is a device, not a file"},
        {s.kit.dir + "/fifo", "is a FIFO, not a file"},
        {s.kit.dir + "/link", "is a link, not a file"},
        {s.kit.dir + "/dir", "is a directory, not a file"},
        {s.kit.dir + "/nodir/support.log", "no such directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProgramResult r = s.run("Enter", {"--log", c.path});
        EXPECT_EQ(r.status, 2);
        const std::string line = ": --log: cannot write '" + c.path + "' (" + c.says + ")\n";
        EXPECT_TRUE(r.err.ends_with(line) && r.err.find('\n') == r.err.size() - 1) << r.err;
        EXPECT_EQ(s.screens(), "") << "nothing drawn";
        EXPECT_FALSE(fs::exists(s.kit.dir + "/elsewhere")) << "never written through a link";
    }
}

}  // namespace
