// The kit tools, run as the real programs: mkkit then kitdump gives the
// manifest back, files land on diskettes by capacity in table order, the
// archives are real ZIP files, and kitdump --check names each kind of fault.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_files.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The body of an archive entry's file in kits that test the layout alone:
// a script of `size` bytes, which the installer starts rather than
// unpacks, so the check finds no archive to read in it.
std::string started_program(std::size_t size, char fill) { return "#!" + std::string(size - 2, fill); }

// Each test gets a new object of this class and so a temporary folder of its own. The manifest,
// the payload files and the built kits all live under it, and the tools are started as separate
// programs on those paths. Tests therefore share no state, and a kit from an earlier call is still
// there only within the same test.
class KitTools : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir("kit");
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build
        // paths like "/kit" from an empty dir.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree_host(dir); }

    std::string path(const std::string& rel) const { return dir + "/" + rel; }
    // The parent folders are made first, so a test can name a nested file such as
    // "p/f/SUB/TWO.TXT" straight away. For a plain name the parent is dir itself, and
    // create_directories does nothing.
    void file(const std::string& rel, const std::string& data) {
        fs::create_directories(fs::path(path(rel)).parent_path());
        write_host_file(path(rel), data);
    }
    // Writes the manifest to kit.manifest in the test's folder, over the one of an earlier call,
    // and puts the options before the two positional arguments: manifest, then output folder.
    // Payload paths in the tests' manifests are relative to that same folder, where file() puts
    // the payloads. A second call into the same output folder needs "--force", because mkkit
    // refuses a folder that is not empty.
    ProgramResult mkkit(const std::string& manifest, std::vector<std::string> options = {},
                        const std::string& out = "kit") {
        file("kit.manifest", manifest);
        options.push_back(path("kit.manifest"));
        options.push_back(path(out));
        return run_program(mkkit_binary(), options);
    }
    // Arguments are passed on as they are, so callers wrap file names in path() themselves.
    ProgramResult kitdump(std::vector<std::string> args) { return run_program(kitdump_binary(), args); }

    // Names of the files of DISKn's distribution directory, in order.
    std::vector<std::string> disk(int n, const std::string& dist = "") const {
        std::vector<std::string> names;
        fs::path at = fs::path(path("kit")) / ("DISK" + std::to_string(n)) / dist;
        std::error_code ec;
        // With the error_code overload a folder that does not exist gives an iterator already at
        // its end instead of an exception. A diskette that was never made thus reads as an empty
        // list, which is how tests assert that there is no further diskette.
        for (auto& e : fs::directory_iterator(at, ec))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        // directory_iterator promises no order, so the names are sorted by byte value. Expected
        // lists have to be written in that order too, for example EXTRA.TXT, K.###, START.EXE.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The control block of a manifest: from its "control" line to the next block.
std::string block(const std::string& manifest, const std::string& header) {
    // The first occurrence of the header counts, so its text must not appear earlier in the
    // manifest. A header that is not there gives an empty string, which then fails the comparison
    // with kitdump's output.
    std::size_t at = manifest.find(header);
    if (at == std::string::npos) return "";
    std::size_t end = manifest.find("\ncontrol ", at + 1);
    std::size_t scen = manifest.find("\nscenario", at + 1);
    // npos is the largest value of its type, so the minimum picks whichever block starts first,
    // and stays npos when no block follows.
    end = std::min(end, scen);
    // end is the position of the newline before the next header. Adding one keeps that newline in
    // the result, as kitdump ends its last line with one; with npos the rest of the manifest is
    // taken.
    return manifest.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// A manifest with every field, in kitdump's canonical layout.
const char* kFullManifest =
    "diskette 1.44M\n"
    "payload  A.DAT  folder  pay/a\n"
    "payload  B.EXE  file    pay/b.exe\n"
    "\n"
    "control FULL.###\n"
    "    title        \"  Зелво \\\"полная\\\"  \"\n"
    "    kb-fresh     -5\n"
    "    kb-update    32767\n"
    "    flags        update-only may-overlay needs-accounting needs-payroll 0x81\n"
    "    product      convert\n"
    "    disk1        START.EXE\n"
    "    disk1        FULL.###\n"
    "    dir          \\ZELVO\\ id 1\n"
    "    dir          \"SUB DIR\\\\\" id 2 parent 1\n"
    "    dir          ODD\\ kind 1 id 3 parent 2\n"
    "    month        M00 id 4 parent 1\n"
    "    year         G1999 id 5 parent 1\n"
    "    file         a.dat update-only\n"
    "    file         b.exe fresh-only\n"
    "    entry        a.dat flags 49152\n"
    "    cleanup      \\ZELVO\\X Y.TMP\n"
    "    reserved     слово\n"
    "    server-file  SRV.ID\n"
    "    version-keyword VERSION\n"
    "    version      37\n"
    "control NONE.###\n"
    "    title        \"\"\n"
    "    kb-fresh     0\n"
    "    kb-update    0\n"
    "    flags        none\n"
    "    product      dok\n"
    "    dir          \\BUDGET\\ id 1\n"
    "    file         b.exe keep\n"
    "    version-keyword no row here\n"
    "scenario\n"
    "    variant      FULL.### Полная установка\n"
    "    variant      NONE.### \" с пробелами \"\n";

// Checks both directions: the dump of a built file must equal the text it was built from, and a
// build from the dump must equal the first file. Either check alone would miss a field that one
// tool drops and the other does not need.
TEST_F(KitTools, MkkitThenKitdumpGivesTheManifestBack) {
    file("pay/a/X.TXT", "x");
    file("pay/b.exe", "b");
    // "--allow-faults" keeps faults of the kit as a whole from stopping the build, so the test
    // turns on the fields of the manifest alone.
    ProgramResult r = mkkit(kFullManifest, {"--allow-faults"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"FULL.###", "NONE.###"}) {
        ProgramResult d = kitdump({path("kit/DISK1/") + name});
        ASSERT_EQ(d.status, 0) << d.err;
        // The comparison is exact, including the padding of the columns and the order of the
        // lines. An edit to kFullManifest that mkkit would read just the same, such as a single
        // space in place of several, still fails here.
        EXPECT_EQ(d.out, block(kFullManifest, std::string("control ") + name)) << name;
    }
    ProgramResult s = kitdump({path("kit/DISK1/SCEN.SET")});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, block(kFullManifest, "scenario"));

    // The printed block builds the same file again, byte for byte.
    std::string again = "payload A.DAT folder pay/a\npayload B.EXE file pay/b.exe\n" +
                        kitdump({path("kit/DISK1/FULL.###")}).out;
    // kitdump prints the control block without payload lines, so these are put in front by hand.
    // The result goes to kit2, which leaves the first kit in place to compare with.
    ProgramResult r2 = mkkit(again, {"--allow-faults"}, "kit2");
    ASSERT_EQ(r2.status, 0) << r2.err;
    // Compares the stored bytes, so a difference that kitdump would not show when it prints the
    // file is found as well.
    EXPECT_EQ(read_host_file(path("kit2/DISK1/FULL.###")), read_host_file(path("kit/DISK1/FULL.###")));
}

TEST_F(KitTools, SampleKitRoundTripsAndChecksClean) {
    // The sample is built from its place in the source tree, not through mkkit() of the fixture,
    // which would write a copy of the manifest into the temporary folder, away from the sample's
    // own files.
    std::string manifest_path = std::string(TEST_SOURCE_DIR) + "/examples/zelvo/kit.manifest";
    std::string manifest = read_host_file(manifest_path);
    ASSERT_FALSE(manifest.empty());
    ProgramResult r = run_program(mkkit_binary(), {manifest_path, path("kit")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GE(disk(2).size(), 1u) << "the sample spreads over at least two diskettes";
    ProgramResult d = kitdump({path("kit/DISK1/ZELVO.###")});
    ASSERT_EQ(d.status, 0) << d.err;
    // This holds the sample to kitdump's own layout: its ZELVO.### block has to keep the canonical
    // spacing and order, or the sample no longer equals its dump.
    EXPECT_EQ(d.out, block(manifest, "control ZELVO.###"));
    ProgramResult c = kitdump({"--check", path("kit")});
    EXPECT_EQ(c.status, 0) << c.out;
}

// Three files of 1000, 1000 and 1500 bytes on diskettes of 3072 bytes (six
// clusters): the first two share DISK2, the third needs DISK3.
TEST_F(KitTools, FilesFillDiskettesInTableOrder) {
    // A cluster is 512 bytes here (3072 / 6), so files of 1000 bytes take two clusters and the one
    // of 1500 takes three. The control block lists them as three, one, two, and that order decides
    // the diskettes, not the order of the payload lines.
    file("p/one.dat", started_program(1000, '1'));
    file("p/two.dat", started_program(1000, '2'));
    file("p/three.dat", started_program(1500, '3'));
    // A payload that no control block names goes to DISK1 and takes its room there before the
    // files of the table are placed.
    file("p/extra.txt", "not in the table");
    std::string manifest =
        "distribution \\DISTR\n"
        "diskette 3072\n"
        "payload ONE.DAT file p/one.dat\n"
        "payload TWO.DAT file p/two.dat\n"
        "payload THREE.DAT file p/three.dat\n"
        "payload EXTRA.TXT file p/extra.txt\n"
        "control K.###\n"
        "product x.dbf\n"
        "dir \\Z\\ id 1\n"
        "file three.dat\n"
        "file one.dat\n"
        "file two.dat\n";
    // K.### and EXTRA.TXT fill two clusters of DISK1 plus one for \DISTR:
    // THREE.DAT (three clusters) still fits there.
    ProgramResult r = mkkit(manifest);
    ASSERT_EQ(r.status, 0) << r.err;
    // DISK1 is exactly full: one cluster each for K.###, EXTRA.TXT and the \DISTR folder, and
    // three for THREE.DAT, make six.
    EXPECT_EQ(disk(1, "DISTR"), (std::vector<std::string>{"EXTRA.TXT", "K.###", "START.EXE", "THREE.DAT"}));
    // The folder's cluster and two for each file make five of the six clusters, so both files
    // share this diskette and no third one is made.
    EXPECT_EQ(disk(2, "DISTR"), (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));
    EXPECT_TRUE(disk(3, "DISTR").empty());

    // The option overrides the manifest: at 2048 bytes each file has a
    // diskette of its own.
    r = mkkit(manifest, {"--diskette", "2048", "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With four clusters per diskette, the folder, K.### and EXTRA.TXT leave one cluster free, too
    // little for the three of THREE.DAT, which moves on to DISK2.
    EXPECT_EQ(disk(1, "DISTR"), (std::vector<std::string>{"EXTRA.TXT", "K.###", "START.EXE"}));
    EXPECT_EQ(disk(2, "DISTR"), (std::vector<std::string>{"THREE.DAT"}));
    // ONE.DAT and TWO.DAT need two clusters each and would fit a diskette of four, but the
    // distribution folder takes a cluster on each diskette. One is left after ONE.DAT, so TWO.DAT
    // needs DISK4.
    EXPECT_EQ(disk(3, "DISTR"), (std::vector<std::string>{"ONE.DAT"}));
    EXPECT_EQ(disk(4, "DISTR"), (std::vector<std::string>{"TWO.DAT"}));
    // The check walks the table as the installer does, so a pass shows that the two tools agree on
    // which diskette comes next.
    EXPECT_EQ(kitdump({"--check", path("kit")}).status, 0);

    // A file larger than a diskette is an error.
    std::string small = manifest;
    // Both lines go because at 1024 bytes a diskette has two clusters: the folder, K.### and
    // EXTRA.TXT would overfill DISK1, and the build could fail for that instead of for THREE.DAT.
    // Each text must occur in the manifest exactly as written, since erase throws when find gives
    // npos.
    for (const char* line : {"distribution \\DISTR\n", "payload EXTRA.TXT file p/extra.txt\n"})
        small.erase(small.find(line), std::string(line).size());
    r = mkkit(small, {"--diskette", "1024", "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("THREE.DAT (1500 bytes) is larger than a diskette"), std::string::npos) << r.err;
}

// The disk1 line ties BIG.TXT to the first diskette, so it cannot move on to a later one as a file
// of the table would. The 4000 bytes do not fit into 2048, and the error speaks of diskette 1.
TEST_F(KitTools, DisketteOneMustHoldItsFiles) {
    file("p/big.txt", std::string(4000, 'b'));
    ProgramResult r = mkkit("diskette 2048\npayload BIG.TXT file p/big.txt\n"
                            "control K.###\nproduct x.dbf\ndisk1 BIG.TXT\ndir \\Z\\ id 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("diskette 1 cannot hold"), std::string::npos) << r.err;
}

TEST_F(KitTools, PayloadFolderIsAZipArchive) {
    file("p/f/ONE.TXT", "first");
    file("p/f/SUB/TWO.TXT", "second");
    // The payload is named F.LET and the table's entry f.let: the two are matched without regard
    // to case, and the file in the kit has the upper-case name.
    ProgramResult r = mkkit("payload F.LET folder p/f\ncontrol K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile f.let replace\n");
    ASSERT_EQ(r.status, 0) << r.err;

    std::map<std::string, std::string> entries;
    archive* a = archive_read_new();
    // ZIP is the one format switched on, so libarchive finds no entries in a file of another
    // format, and the comparison of the entries below fails.
    archive_read_support_format_zip(a);
    ASSERT_EQ(archive_read_open_filename(a, path("kit/DISK1/F.LET").c_str(), 10240), ARCHIVE_OK);
    archive_entry* e;
    // The loop ends at the end of the archive and at a read error alike. An archive that breaks
    // off is caught because its later entries are then absent from the map.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string data(static_cast<std::size_t>(archive_entry_size(e)), '\0');
        // A folder entry has size 0, so it is recorded with an empty string and nothing is read
        // for it.
        if (!data.empty()) archive_read_data(a, data.data(), data.size());
        entries[archive_entry_pathname(e)] = data;
    }
    archive_read_free(a);
    // Names are relative to the payload folder, without "p/f", and a subfolder has an entry of its
    // own that ends in a slash. The map sorts by name, so the order of entries in the archive is
    // not tested.
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"ONE.TXT", "first"}, {"SUB/", ""}, {"SUB/TWO.TXT", "second"}}));

    // Info-ZIP agrees that it is sound.
    ProgramResult t = run_program("/usr/bin/unzip", {"-t", path("kit/DISK1/F.LET")});
    // Status 127 is what shells give for a command that is not found. It is taken here as a
    // machine without unzip, and this part is then skipped instead of failing.
    if (t.status != 127) {
        EXPECT_EQ(t.status, 0) << t.out;
    }

    // A name DOS cannot hold stops the build.
    file("p/f/long name.txt", "x");
    // The folder now also holds the file with a space and more than eight characters in its name.
    // "--force" is needed so that the kit already built is not the reason for the failure.
    r = mkkit("payload F.LET folder p/f\ncontrol K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile f.let\n", {"--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("long name.txt is not a DOS 8.3 name"), std::string::npos) << r.err;
}

TEST_F(KitTools, KitKeyIsAnOptionOfBothTools) {
    ProgramResult r = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n", {"--kit-key", "0x11"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string raw = read_host_file(path("kit/DISK1/K.###"));
    ASSERT_FALSE(raw.empty());
    // The stored file begins with its signature line, whose first letter is 'T'. With this key the
    // byte 0x54 is stored as 0x54 ^ 0x11 = 0x45, so the first byte alone shows that the option
    // reached the scrambling.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 'T' ^ 0x11);
    EXPECT_EQ(kitdump({path("kit/DISK1/K.###")}).status, 1);  // the default key reads garbage
    ProgramResult d = kitdump({"--kit-key", "0x11", path("kit/DISK1/K.###")});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("product      x.dbf"), std::string::npos);
    // The check has to read the control file to know the table, so it needs the key just as a
    // plain dump does.
    EXPECT_EQ(kitdump({"--kit-key", "0x11", "--check", path("kit")}).status, 0);
}

// The installer and both tools take the key in the same forms and refuse
// a wrong one with the same words.
TEST_F(KitTools, KitKeyFormsAreOneInAllThreePrograms) {
    // The target dialog's two answers, the success window, the reminder.
    file("keys", "Enter Enter Enter Enter");
    fs::create_directories(path("c"));
    // Three spellings of one byte: 0x5A is 5 * 16 + 10 = 90, and leading zeros do not change it.
    // Each must therefore give the same first byte, 0x54 ^ 0x5A = 0x0E.
    for (const char* key : {"0x5A", "0x005A", "90"}) {
        SCOPED_TRACE(key);
        // Drive C is emptied for each key. Otherwise the second run would meet the product
        // installed by the first, and its dialogs might not be those that the four Enter presses
        // answer.
        fs::remove_all(path("c"));
        fs::create_directories(path("c"));
        ProgramResult made = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n", {"--force", "--kit-key", key});
        ASSERT_EQ(made.status, 0) << made.err;
        std::string raw = read_host_file(path("kit/DISK1/K.###"));
        ASSERT_FALSE(raw.empty());
        EXPECT_EQ(static_cast<unsigned char>(raw[0]), 'T' ^ 0x5A);
        EXPECT_EQ(kitdump({"--kit-key", key, "--check", path("kit")}).status, 0);
        // The installer descrambles the kit with the key: with a wrong one
        // the run would end with 0x107, logged on standard output.
        ProgramResult run = run_program(start_binary(), {"--kit-key", key, "--drive", "A=" + path("kit/DISK1"),
                                                          "--drive", "C=" + path("c"), "--keys", path("keys")},
                                        path("kit/DISK1"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // 0x100 is 256, the first value that no longer fits a byte.
    const std::string words = "--kit-key: expected one byte such as 0x5A (0 to 255), got '0x100'";
    ProgramResult m = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n", {"--force", "--kit-key", "0x100"});
    ProgramResult k = kitdump({"--kit-key", "0x100", path("kit/DISK1/K.###")});
    ProgramResult s = run_program(start_binary(), {"--kit-key", "0x100"});
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(k.status, 2);
    EXPECT_EQ(s.status, 2);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". mkkit and kitdump may print more after this line, while the installer's message below
    // is compared whole.
    EXPECT_EQ(m.err.rfind("mkkit: " + words + " (see mkkit --help)\n", 0), 0u) << m.err;
    EXPECT_EQ(k.err.rfind("kitdump: " + words + " (see kitdump --help)\n", 0), 0u) << k.err;
    EXPECT_EQ(s.err, "start: " + words + "\n");
}

TEST_F(KitTools, ManifestErrorsNameTheLine) {
    // Each case has one fault, and the expected text is searched for within the output. Within
    // quotes a backslash starts an escape, so "\ZELVO" is refused there, while the same path
    // without quotes is taken as it stands, as in the dir lines of other tests.
    struct {
        std::string manifest;
        const char* error;
    } cases[] = {
        {"control K.###\nproduct x.dbf\nfile a.dat sometimes\n", "line 3: unknown policy \"sometimes\""},
        {"title early\n", "line 1: \"title\" before any control or scenario block"},
        {"control K.###\ntitle \"\\ZELVO\"\n", "line 2: unknown escape"},
        {"control K.###\ntitle €\n", "line 2: \"€\" has characters outside code page 866"},
        {"control K.###\ndir X id 64\n", "line 2: id must be 0 to 63"},
        {"control K.###\nversion-keyword version\n", "needs its row"},
        {"control LONGNAME1.###\n", "line 1: control file name \"LONGNAME1.###\" is not a DOS 8.3 name"},
        {"diskette 3.5M\ncontrol K.###\n", "line 1: diskette size"},
        // The installer's lines end at CR (and its texts at NUL): such a value
        // would end its line early and shift every line after it.
        {"control K.###\ncleanup \"A\\x0D\\x0AB\"\n", "line 2: a value cannot hold NUL, CR or LF"},
        {"control K.###\ntitle \"A\\x00B\"\n", "line 2: a value cannot hold NUL, CR or LF"},
        {"control K.###\nproduct x\ntitle A\rB\n", "line 3: a value cannot hold NUL, CR or LF"},
        {"control K.###\nreserved \"\\x0a\"\n", "line 2: a value cannot hold NUL, CR or LF"},
        {"control K.###\nproduct \"two words\"\n", "line 2: the product table is one word"},
        {"distribution " + [] {
             // Nine times a backslash and eight letters make 9 * 9 = 81 characters, two over the
             // limit of 79. Each part is a valid DOS name, so the length is the one thing wrong.
             std::string dist;
             for (int i = 0; i < 9; ++i) dist += "\\ABCDEFGH";
             return dist;
         }() + "\ncontrol K.###\n",
         "line 1: the distribution directory is 81 characters long; the installer takes at most 79"},
    };
    for (auto& c : cases) {
        ProgramResult r = mkkit(c.manifest, {"--force"});
        EXPECT_EQ(r.status, 1) << c.manifest;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.manifest << " gave: " << r.err;
    }
}

// A manifest is strictly UTF-8: an overlong NUL (C0 80) once cut a cleanup
// path there and dropped the rest of its block; now no such line is read.
TEST_F(KitTools, ALineThatIsNoUtf8RefusesTheManifestByItsNumber) {
    const std::string head = "control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n";
    struct {
        // The faulty bytes are, in order: an overlong NUL; ED A0 80, which would decode to the
        // surrogate U+D800; F4 90 80 80, which would be U+110000, one past the last code point; a
        // lead byte with nothing after it; and FF, which UTF-8 never uses. The literal with \x80
        // is split before "B.TMP" because a hex escape takes in all hex digits that follow, and B
        // is one.
        std::string line;
        // The message shows bad bytes as \xHH, so it is plain text itself. A comment line is
        // refused like the others: the encoding is checked before a line's meaning counts.
        const char* shown;
    } cases[] = {
        {"cleanup A\xC0\x80" "B.TMP", "cleanup A\\xC0\\x80B.TMP"},
        {"title \xED\xA0\x80", "title \\xED\\xA0\\x80"},
        {"title \xF4\x90\x80\x80", "title \\xF4\\x90\\x80\\x80"},
        {"title cut\xD0", "title cut\\xD0"},
        {"# a comment \xFF", "# a comment \\xFF"},
    };
    for (const auto& c : cases) {
        ProgramResult r = mkkit(head + c.line + "\ncleanup KEEP.TMP\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, "mkkit: " + path("kit.manifest") + ": line 4: not UTF-8: \"" + c.shown +
                             "\" (an overlong form, a surrogate, a cut sequence or a byte that UTF-8 has not)\n")
            << c.line;
        // No case makes the output folder, which is also why none needs "--force".
        EXPECT_FALSE(fs::exists(path("kit"))) << c.line;
    }
}

// What the installer cannot go without is asked for by the manifest line
// to write, at the line of the block that lacks it, before anything is
// built.
TEST_F(KitTools, AMissingRequiredLineIsNamedAtItsBlock) {
    struct {
        std::string manifest;
        const char* error;
    } cases[] = {
        {"control K.###\ntitle T\ndir \\Z\\ id 1\n", "line 1: control K.### has no product line (product WORD"},
        {"diskette 360K\ncontrol K.###\nproduct x.dbf\n", "line 2: control K.### has no installation root"},
        {"control K.###\nproduct x.dbf\nfile a.dat keep\n", "line 1: control K.### has no installation root"},
        {"control K.###\nproduct x.dbf\ndir ZELVO id 1\n", "line 1: control K.### has no installation root"},
        {"control A.###\nproduct x.dbf\ndir \\Z\\ id 1\n\ncontrol B.###\nproduct y.dbf\nscenario\n",
         "line 5: control B.### has no installation root"},
        {"control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nscenario\n",
         "line 4: the scenario block has no variant line (variant NAME TEXT)"},
        {"scenario\nvariant K.### Основной\n", "the manifest has no control block"},
    };
    for (auto& c : cases) {
        ProgramResult r = mkkit(c.manifest);
        EXPECT_EQ(r.status, 1) << c.manifest;
        EXPECT_EQ(r.err.rfind(std::string("mkkit: ") + path("kit.manifest") + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.manifest << " gave: " << r.err;
        EXPECT_FALSE(fs::exists(path("kit"))) << c.manifest;
    }
    // A count written by hand is a damaged menu made on purpose: built,
    // and found by the check.
    ProgramResult r = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nscenario\ncount 0\n", {"--allow-faults"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With "--allow-faults" a fault is still reported on standard error, but the exit status stays
    // 0 and the kit is written.
    EXPECT_NE(r.err.find("fault: SCEN.SET: damaged at line 2"), std::string::npos) << r.err;
}

// The folders and files under `dir`, with the files' bytes.
std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        tree[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<dir>" : read_host_file(e.path().string());
    return tree;
}

// A build that fails, whether the manifest's kit has faults or a payload
// cannot be read, leaves the output folder as it was: the kit that was
// there, or no folder at all, and nothing of its own beside it.
TEST_F(KitTools, AFailedBuildLeavesTheOutputFolderAsItWas) {
    // 1600 bytes take four clusters of 512, all of a 2048-byte diskette. In the manifest called
    // good the file cannot share DISK1 with K.### and goes to DISK2, while the first kit below, on
    // 4096-byte diskettes, has it on DISK1. The place of A.DAT thus tells the old kit from the new
    // one.
    file("pay/a.dat", std::string(1600, 'a'));
    const std::string good = "diskette 2048\npayload A.DAT file pay/a.dat\n"
                             "control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile a.dat keep\n";
    ProgramResult built = mkkit("diskette 4096\npayload A.DAT file pay/a.dat\n"
                                "control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile a.dat keep\n");
    ASSERT_EQ(built.status, 0) << built.err;
    file("kit/notes.txt", "the user's own");
    // Taken after notes.txt was added, so the snapshot covers the user's file as well as the kit.
    auto before = tree_of(path("kit"));
    ASSERT_TRUE(before.count("DISK1/A.DAT"));

    struct {
        const char* what;
        std::string manifest;
        std::string out;
        const char* says;
    } cases[] = {
        {"a kit with faults over a kit", good + "file gone.dat keep\n", "kit", "nothing was written to"},
        {"a payload that is no file over a kit", good + "payload B.DAT file pay/nothing\nfile b.dat keep\n", "kit",
         "pay/nothing is not a file (nothing was written to"},
        {"a file larger than a diskette over a kit", "diskette 1024\npayload A.DAT file pay/a.dat\n"
         "control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile a.dat keep\n", "kit", "is larger than a diskette"},
        {"a kit with faults into folders not there yet", good + "file gone.dat keep\n", "new/sub/kit",
         "nothing was written to"},
    };
    for (auto& c : cases) {
        // "--force" gives mkkit leave to replace the old kit, so the old kit survives because the
        // build failed, not because the folder was refused.
        ProgramResult r = mkkit(c.manifest, {"--force"}, c.out);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(tree_of(path("kit")), before) << c.what;
        // The top folder of new/sub/kit is looked for, so a parent folder left behind by the
        // failed build is found too.
        EXPECT_FALSE(fs::exists(path("new"))) << c.what;
        // Looks through the folder that holds kit, not kit itself, for leftovers with ".mkkit-" in
        // their names.
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".mkkit-"), std::string::npos) << c.what << ": " << e.path();
    }
    // The same kit without its fault replaces the old DISK folders, the
    // user's own file stays, and nothing is left beside it.
    ProgramResult r = mkkit(good, {"--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(disk(1), (std::vector<std::string>{"K.###", "START.EXE"}));
    // A.DAT is now on DISK2 and no longer on DISK1, so the old DISK1 was replaced and not merely
    // written over.
    EXPECT_EQ(disk(2), std::vector<std::string>{"A.DAT"});
    EXPECT_EQ(read_host_file(path("kit/notes.txt")), "the user's own");
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".mkkit-"), std::string::npos) << e.path();
}

// Any content makes the folder count as not empty, even a file that has nothing to do with a kit.
TEST_F(KitTools, OutputFolderIsNotOverwrittenWithoutForce) {
    file("kit/keep.txt", "mine");
    ProgramResult r = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not empty"), std::string::npos) << r.err;
    r = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n", {"--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_host_file(path("kit/keep.txt")), "mine");  // only DISK folders are replaced
}

// ---- kitdump --check ---------------------------------------------------------

// A good kit of three diskettes (1024 bytes each): A.DAT on DISK1, B.DAT
// and C.DAT on DISK2, D.DAT on DISK3.
const char* kCheckManifest =
    "diskette 2048\n"
    "payload A.DAT file p/a\npayload B.DAT file p/b\npayload C.DAT file p/c\npayload D.DAT file p/d\n"
    "control K.###\n"
    "product x.dbf\n"
    "disk1 START.EXE\n"
    "dir \\Z\\ id 1\n"
    "dir SUB\\ id 2 parent 1\n"
    "file a.dat\nfile b.dat\nfile c.dat\nfile d.dat\n";

// One run of the check: build the manifest, apply the damage, then compare the reported lines with
// faults. A null damage leaves the kit as built, so the fault, if there is one, comes from the
// manifest. An empty faults list means the check must pass.
struct CheckCase {
    const char* label;
    std::string manifest;                                  // what mkkit builds (faults allowed)
    std::function<void(const std::string& kit)> damage;    // done to the built kit
    std::vector<std::string> faults;                       // substrings, one line each
};

// Replaces the first occurrence of from, which must exist: when find gives npos, replace throws. A
// change to kCheckManifest has to keep the pieces of text that the cases name.
std::string with(const std::string& base, const std::string& from, const std::string& to) {
    std::string s = base;
    s.replace(s.find(from), from.size(), to);
    return s;
}

// Both names are relative to the kit, and the target's DISK folder must already be there, as
// rename makes no folders.
void move(const std::string& kit, const std::string& from, const std::string& to) {
    fs::rename(kit + "/" + from, kit + "/" + to);
}

TEST_F(KitTools, CheckNamesEachFault) {
    // Each file of 900 bytes takes two clusters of 512, and a 2048-byte diskette has four. K.###
    // and A.DAT leave one free on DISK1, B.DAT and C.DAT fill DISK2, and D.DAT goes to DISK3.
    for (const char* name : {"a", "b", "c", "d"}) file(std::string("p/") + name, started_program(900, *name));
    const std::vector<CheckCase> cases = {
        {"good kit", kCheckManifest, nullptr, {}},
        {"file missing", kCheckManifest, [](const std::string& k) { fs::remove(k + "/DISK2/C.DAT"); },
         {"entry 4 (c.dat) is on no diskette"}},
        {"file out of table order", kCheckManifest, [](const std::string& k) { move(k, "DISK2/C.DAT", "DISK1/C.DAT"); },
         {"entry 4 (c.dat) is on DISK1, out of table order: the installer has reached DISK2"}},
        {"diskette skipped", kCheckManifest, [](const std::string& k) {
             // Both files of DISK2 move, so that one fault results. If C.DAT stayed behind, it
             // would lie on an earlier diskette than B.DAT and be reported as out of table order
             // as well.
             move(k, "DISK2/B.DAT", "DISK3/B.DAT");
             move(k, "DISK2/C.DAT", "DISK3/C.DAT");
         },
         {"entry 3 (b.dat) is on DISK3, but the installer asks for DISK2 there"}},
        {"update-only archive off the diskette in the drive",
         with(kCheckManifest, "file d.dat", "file d.dat update-only"), nullptr,
         {"entry 5 (d.dat) is on DISK3, but it is unpacked from DISK2 without asking for a diskette (in an update)"}},
        {"parent that names nothing", with(kCheckManifest, "parent 1", "parent 9"), nullptr,
         {"entry 1 (SUB\\): parent id 9 names no directory entry"}},
        {"parents in a loop", with(kCheckManifest, "dir \\Z\\ id 1", "dir \\Z\\ id 1\ndir L\\ id 3 parent 3"), nullptr,
         {"entry 1 (L\\): its parents form a loop"}},
        {"count over the capacity",
         [] {
             std::string m = "control K.###\nproduct x.dbf\ndir \\Z\\ id 1\n";
             // The root and these forty folders make 41 entries, one more than the capacity of 40.
             for (int i = 0; i < 40; ++i) m += "dir D" + std::to_string(i) + "\\ id 2 parent 1\n";
             return m;
         }(),
         nullptr, {"K.###: damaged at line 8: number of entries 41 is outside 0 to 40"}},
        {"disk-one file missing", with(kCheckManifest, "disk1 START.EXE", "disk1 START.EXE\ndisk1 README.TXT"), nullptr,
         {"disk-one file README.TXT is not on DISK1"}},
        {"start.exe missing", kCheckManifest, [](const std::string& k) { fs::remove(k + "/DISK1/START.EXE"); },
         {"START.EXE is not on DISK1", "disk-one file START.EXE is not on DISK1"}},
        {"scenario naming a missing control file",
         std::string(kCheckManifest) + "scenario\nvariant K.### Основной\nvariant GONE.### Пропавший\n", nullptr,
         {"SCEN.SET: variant 2 names GONE.###, which is not on DISK1"}},
        {"scenario title wider than the menu",
         std::string(kCheckManifest) + "scenario\nvariant K.### " + std::string(40, 'a') + "\nvariant K.### " +
             std::string(41, 'b') + "\n",
         nullptr, {"SCEN.SET: the title of variant 2 has 41 characters, the menu shows 40"}},
        {"FIFO among the files", kCheckManifest,
         [](const std::string& k) { ASSERT_EQ(mkfifo((k + "/DISK1/X.###").c_str(), 0644), 0); },
         {"DISK1: X.### in \\ is a FIFO, not a file: the installer does not see it"}},
        {"diskette folder missing", kCheckManifest, [](const std::string& k) { fs::remove_all(k + "/DISK2"); },
         {"DISK2 is missing", "entry 3 (b.dat) is on no diskette", "entry 4 (c.dat) is on no diskette",
          "entry 5 (d.dat) is on DISK3, but the installer asks for DISK2 there"}},
    };
    for (const CheckCase& c : cases) {
        // Each case starts from a newly built kit, so damage done in one does not reach the next,
        // and mkkit finds no folder that would call for "--force".
        fs::remove_all(path("kit"));
        // Several manifests are faulty on purpose, and without this option mkkit would refuse to
        // build them.
        ProgramResult r = mkkit(c.manifest, {"--allow-faults"});
        ASSERT_EQ(r.status, 0) << c.label << ": " << r.err;
        if (c.damage) c.damage(path("kit"));
        ProgramResult check = kitdump({"--check", path("kit")});
        if (c.faults.empty()) {
            EXPECT_EQ(check.status, 0) << c.label << ": " << check.out;
            continue;
        }
        EXPECT_EQ(check.status, 1) << c.label;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < check.out.size();) {
            std::size_t nl = check.out.find('\n', at);
            lines.push_back(check.out.substr(at, nl - at));
            at = nl + 1;
        }
        // The number of lines must match exactly, so one cause may not bring further reports
        // beyond those listed. The loop after it compares by position, which makes the order of
        // the reports part of the test.
        ASSERT_EQ(lines.size(), c.faults.size()) << c.label << ":\n" << check.out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.faults[i]), std::string::npos) << c.label << ": " << lines[i];
    }
}

TEST_F(KitTools, MkkitRefusesAKitWithFaults) {
    ProgramResult r = mkkit("control K.###\nproduct x.dbf\ndir \\Z\\ id 1\nfile missing.dat\n");
    EXPECT_EQ(r.status, 1);
    // No payload gives missing.dat, so it is on no diskette. Its number is 1 because the root
    // folder is entry 0.
    EXPECT_NE(r.err.find("fault: K.###: entry 1 (missing.dat) is on no diskette"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--allow-faults"), std::string::npos);
}

TEST_F(KitTools, KitdumpReportsADamagedFile) {
    // The signature line replaces the first line of the control file, and this text is not the one
    // the readers expect. "--allow-faults" is needed to get such a file written at all.
    ProgramResult r = mkkit("control K.###\nsignature this file is file!\nproduct x.dbf\ndir \\Z\\ id 1\n", {"--allow-faults"});
    ASSERT_EQ(r.status, 0) << r.err;
    ProgramResult d = kitdump({path("kit/DISK1/K.###")});
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.err.find("damaged at line 1: signature"), std::string::npos) << d.err;
    // The text is still there to look at.
    ProgramResult t = kitdump({"--text", path("kit/DISK1/K.###")});
    // "--text" prints the descrambled lines without reading them as fields, so the wrong signature
    // does not stop it. The empty line and the 0 after the signature stand for values that the
    // manifest leaves out.
    EXPECT_EQ(t.out.rfind("this file is file!\n\n0\n", 0), 0u) << t.out;
}

// kitdump on one of a kit's archives: its entries under the DOS names the
// installer gives them, with the sizes they declare and the stored name
// where it reads otherwise; an archive the installer would refuse is named
// so after the entries before the one it refuses.
TEST_F(KitTools, KitdumpListsAnArchiveUnderTheDosNamesOfTheInstaller) {
    ASSERT_EQ(write_zip(path("FORMS.LET"), {file_item("readme.txt", "hello"), other_item("sub/", ArchiveItem::directory),
                                            file_item("sub/form1.dbf", std::string(300, 'x')),
                                            file_item("longername.text", "z")}),
              0);
    ProgramResult r = kitdump({path("FORMS.LET")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(path("FORMS.LET") + ": ZIP", 0), 0u) << r.out;
    // The first line is cut off, as it describes the archive and is tested apart. Names are put in
    // upper case with backslashes and cut to 8.3, so longername.text becomes LONGERNA.TEX. The
    // stored name is added for that one, but not for readme.txt, which differs from README.TXT in
    // case alone.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "           5  README.TXT\n"
                                                   "           -  SUB\\\n"
                                                   "         300  SUB\\FORM1.DBF\n"
                                                   "           1  LONGERNA.TEX  (stored as longername.text)\n");
    // The folder counts as an entry, so three files and sub/ make four.
    EXPECT_NE(r.out.find(", 4 entries, unpacked as:\n"), std::string::npos) << r.out;
    // A self-extractor is a program the installer starts; what it makes
    // is its archive's entries.
    write_with_stub(path("SFX.DAT"), "#!/bin/sh\nexit 0\n", path("FORMS.LET"));
    ProgramResult sfx = kitdump({path("SFX.DAT")});
    EXPECT_EQ(sfx.status, 0) << sfx.err;
    EXPECT_EQ(sfx.out.rfind(path("SFX.DAT") + ": a program that unpacks its ZIP", 0), 0u) << sfx.out;
    // From the first newline on, the listing must equal that of the plain ZIP; the script in front
    // of the archive changes just the heading.
    EXPECT_EQ(sfx.out.substr(sfx.out.find('\n')), r.out.substr(r.out.find('\n')));

    ASSERT_EQ(write_tar(path("UPD.DAT"), {file_item("ok.txt", "hi"), file_item("../evil.txt", "hi")}), 0);
    ProgramResult refused = kitdump({path("UPD.DAT")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("           2  OK.TXT\n"), std::string::npos) << refused.out;
    // An accepted entry would be listed in upper case, so EVIL is the spelling to look for. The
    // entry before it is still listed, which shows where the refusal came.
    EXPECT_EQ(refused.out.find("EVIL"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.err, "kitdump: " + path("UPD.DAT") +
                               ": the installer refuses the archive: entry ../evil.txt is a name that climbs with ..\n");

    // The sample kit's first archive, as mkkit zipped it.
    ProgramResult kit = run_program(mkkit_binary(), {std::string(TEST_SOURCE_DIR) + "/examples/zelvo/kit.manifest",
                                                     path("kit")});
    ASSERT_EQ(kit.status, 0) << kit.err;
    ProgramResult base = kitdump({path("kit/DISK2/BASE.DAT")});
    EXPECT_EQ(base.status, 0) << base.err;
    // The two spaces in front and the newline after it pin the whole name: a PATHS.DBF inside a
    // folder would have a backslash before it, and a shortened one would have its stored name
    // after it.
    EXPECT_NE(base.out.find("  PATHS.DBF\n"), std::string::npos) << base.out;

    // A file that is neither says both.
    file("neither.bin", "plain text");
    ProgramResult neither = kitdump({path("neither.bin")});
    EXPECT_EQ(neither.status, 1);
    // The file is tried both as an archive and as a control file, and the message gives both
    // results, as kitdump cannot tell which of the two was meant.
    EXPECT_NE(neither.err.find("neither.bin: no archive the installer unpacks, and no control file: damaged at line 1"),
              std::string::npos)
        << neither.err;
}

// Status 2 means that the call itself was wrong, while 1 in the other tests stands for input that
// was read and found bad. A script can tell the two apart by the status.
TEST_F(KitTools, WrongCallsExitWithTwo) {
    EXPECT_EQ(kitdump({"--bogus"}).status, 2);
    EXPECT_EQ(kitdump({}).status, 2);
    // The file x does not exist, yet the status is 2 and not 1: the key is judged before the file
    // matters.
    EXPECT_EQ(kitdump({"--kit-key", "0x100", "x"}).status, 2);
    EXPECT_EQ(run_program(mkkit_binary(), {"only-one"}).status, 2);
    EXPECT_EQ(run_program(mkkit_binary(), {"--diskette", "huge", "a", "b"}).status, 2);
    EXPECT_EQ(kitdump({"--version"}).status, 0);
}

}  // namespace

namespace {

// Inputs that are no files: each tool and mode says so in one line and
// ends at once with a failure, never blocks, never aborts.
TEST_F(KitTools, InputsThatAreNoFilesAreRefusedInOneLine) {
    fs::create_directories(path("folder"));
    // Nothing ever writes to this FIFO, so a plain open for reading would wait for ever.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    struct Input {
        std::string file;
        const char* says;
    } inputs[] = {
        {path("folder"), "is a directory, not a file"},
        {"/dev/zero", "is a device, not a file"},
        {path("fifo"), "is a FIFO, not a file"},
    };
    for (const Input& in : inputs) {
        // Each mode is called on its own, as each has to refuse the input before reading it. Here
        // "--version" is followed by a file and a further argument and takes the file as input,
        // unlike the bare "--version" that succeeds in the test above.
        std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
            {mkkit_binary(), {in.file, path("out")}},
            {kitdump_binary(), {in.file}},
            {kitdump_binary(), {"--text", in.file}},
            {kitdump_binary(), {"--table", in.file}},
            {kitdump_binary(), {"--version", in.file, "Z"}},
        };
        for (const auto& [program, args] : calls) {
            std::string label = fs::path(program).filename().string() + " " + args[0] + " " + in.file;
            // The 10 passed last limits the run, so a tool that waits on the FIFO or reads
            // /dev/zero, which has no end, shows up as timed_out instead of hanging the tests.
            ProgramResult r = run_program(program, args, "", "", 10);
            EXPECT_FALSE(r.timed_out) << label;
            EXPECT_EQ(r.status, 1) << label;
            // Exactly one newline means exactly one line of message: no usage text, no second
            // error after the first.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << ": " << r.err;
            EXPECT_NE(r.err.find(in.says), std::string::npos) << label << ": " << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(path("out"))) << "mkkit wrote nothing";
}

}  // namespace
