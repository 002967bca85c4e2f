// The receipt as a text: every record written and read back alike, bytes
// that would break a line or a word escaped; a text cut short, grown or
// made by hand refused with its line; the rules on what it may name (its
// root, the drive's component files, the two system files, DOS names
// only); and the host's copies that confirm a drive's receipt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/receipt.h"
#include "run/receipt_store.h"
#include "tests/support/run_program.h"

namespace {

// A receipt that keeps all the rules and holds at least one record of each kind. The tests below
// break it one change at a time, so a change here also shifts the literal pieces of text and the
// record count they look for.
Receipt sample() {
    Receipt r;
    r.product = "Зелво 5.5: комплект";  // any bytes, blanks included
    r.kit_name = "ZELVO.###";
    r.kit_sha256.fill(0xab);
    r.installed_at = "2026-12-21T10:30:00";
    r.installed_by = "root (uid 0)";
    r.root = "C:\\ZELVO\\";
    r.station = "single";
    // The empty answer is there to exercise the dot that stands for an empty word.
    r.answers = {{"target", "C:\\ZELVO\\"}, {"network", "no"}, {"variant", ""}};
    ReceiptFile a;
    // The % must come out as %25, or the reader would take it for the start of an escape.
    a.path = "C:\\ZELVO\\BASE%.DAT";
    a.size = 12;
    a.sha256.fill(0x01);
    a.attributes = "RA";
    a.created = true;
    a.origin = ReceiptOrigin::archive;
    a.from = "base.dat";
    // Copied for its size and digest; the fields that differ are then set, among them an empty
    // `from`, since a component names no kit entry.
    ReceiptFile c = a;
    c.path = "C:\\ZELVO.COM";
    c.attributes = "";
    c.created = false;
    c.origin = ReceiptOrigin::component;
    c.from = "";
    r.files = {a, c};
    r.dirs = {"C:\\ZELVO", "C:\\ZELVO\\M05"};
    r.lines = {{"C:\\CONFIG.SYS", "", "FILES=120"}, {"C:\\AUTOEXEC.BAT", "SET CLIPPER=F60", "SET CLIPPER=F120"}};
    r.made = {"C:\\CONFIG.SYS"};
    // The length is given because the mark holds zero bytes: without it the string would end at
    // the first one and be empty.
    r.marks = {{"C:\\ZELVO\\STAND55B.DBF", std::string("\0\0C", 3), "CSC"}};
    r.previous = "C:\\ZARP.99";
    return r;
}

TEST(ReceiptText, EveryRecordReadsBackAsItWasWritten) {
    Receipt r = sample();
    std::string text = receipt_text(r);
    EXPECT_EQ(text.rfind("ZELVO-RECEIPT 1\n", 0), 0u);
    EXPECT_NE(text.find("BASE%25.DAT"), std::string::npos) << "a % is escaped";
    EXPECT_NE(text.find("answer variant .\n"), std::string::npos) << "an empty word is a dot";
    Receipt back;
    std::string why;
    ASSERT_EQ(receipt_parse(text, &back, &why), 0) << why << "\n" << text;
    // Writing the parsed receipt again compares all that the text carries at once. A field that
    // the writer leaves out would pass unnoticed, which is why some fields are also compared
    // directly below.
    EXPECT_EQ(receipt_text(back), text);
    EXPECT_EQ(back.product, r.product);
    EXPECT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].path, "C:\\ZELVO\\BASE%.DAT");
    EXPECT_EQ(back.files[1].origin, ReceiptOrigin::component);
    EXPECT_EQ(back.marks[0].old_mark, std::string("\0\0C", 3));
    EXPECT_EQ(back.lines[1].old_line, "SET CLIPPER=F60");
    EXPECT_EQ(back.previous, "C:\\ZARP.99");
}

TEST(ReceiptText, ATextCutGrownOrMadeByHandIsRefusedWithItsLine) {
    const std::string good = receipt_text(sample());
    // Replaces only the first match. A piece that is not found fails the test, since the unchanged
    // text would parse and the case would prove nothing.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    std::string without_root = replaced("root C:\\ZELVO\\\n", "");
    // With its root line gone the text has 16 records, so the end line is corrected too; otherwise
    // the count would be refused before the missing root is noticed.
    without_root.replace(without_root.find("end 17"), 6, "end 16");
    // Each text has one fault, and `says` is a piece of the reason expected for it, so a refusal
    // for another cause fails. Cutting two characters from the good text takes the final break and
    // the 7 of "end 17". The digest case puts capitals in the first eight digits of the kit's
    // digest and keeps its length, so only the case of the letters is wrong.
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"empty", "", "empty"},
        {"cut in its last line", good.substr(0, good.size() - 2), "cut off"},
        {"cut before its end line", good.substr(0, good.find("end ")), "before its end line"},
        {"another version", replaced("ZELVO-RECEIPT 1", "ZELVO-RECEIPT 2"), "line 1"},
        {"an end that miscounts", replaced("end 17", "end 16"), "does not count"},
        {"a line after the end", good + "dir C:\\ZELVO\\X\n", "after the end"},
        {"an unknown record", replaced("previous ", "prevoius "), "unknown record"},
        {"a doubled blank", replaced("dir C:\\ZELVO\n", "dir  C:\\ZELVO\n"), "doubled blank"},
        {"a bad escape", replaced("BASE%25.DAT", "BASE%2G.DAT"), "bad %XX"},
        {"a raw control byte", replaced("SET%20CLIPPER=F60", "SET\tCLIPPER=F60"), "control byte"},
        {"an upper-case digest", replaced(std::string(64, 'a').replace(0, 64, "abababab"), "ABABABAB"), "SHA-256"},
        {"a size with a sign", replaced(" 12 0101", " -12 0101"), "size"},
        {"a second root", replaced("station single\n", "station single\nroot C:\\\n"), "second root"},
        {"attributes out of order", replaced(" RA created", " AR created"), "RHSA"},
        {"neither created nor existing", replaced(" RA created", " RA made"), "created nor existing"},
        {"a plain file without its entry", replaced("archive base.dat", "plain ."), "kit entry"},
        {"no root", without_root, "missing"},
    };
    for (const Case& c : cases) {
        Receipt r;
        std::string why;
        EXPECT_EQ(receipt_parse(c.text, &r, &why), -1) << c.what;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    }
}

// Each change is made to a fresh sample. The unchanged sample must be accepted, or the refusals
// could all come from a fault in the sample itself. The directory C:\ZELVO2 shows that the root
// has to match with its closing backslash: by its letters alone, "C:\ZELVO" would also match
// there.
TEST(ReceiptRules, OnlyTheRootTheDrivesComponentFilesAndTheSystemFilesAreNamed) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can capture nothing and work only
        // on the receipt they are given.
        void (*change)(Receipt*);
        bool accepted;
    } cases[] = {
        {"as written", [](Receipt*) {}, true},
        {"the root installed in a drive's root", [](Receipt* r) {
             r->root = "C:\\";
             r->dirs.clear();
         }, true},
        {"a file in another directory", [](Receipt* r) { r->files[0].path = "C:\\OTHER\\BASE.DAT"; }, false},
        {"a file climbing out", [](Receipt* r) { r->files[0].path = "C:\\ZELVO\\..\\AUTOEXEC.BAT"; }, false},
        {"a file named in lower case", [](Receipt* r) { r->files[0].path = "C:\\ZELVO\\base.dat"; }, false},
        {"a name too long for DOS", [](Receipt* r) { r->files[0].path = "C:\\ZELVO\\LONGERNAME.DAT"; }, false},
        {"a file of the root's prefix", [](Receipt* r) { r->files[0].path = "C:\\ZELVO2\\BASE.DAT"; }, false},
        {"a system file as a file", [](Receipt* r) { r->files[1].path = "C:\\CONFIG.SYS"; }, false},
        {"a component on another drive", [](Receipt* r) { r->files[1].path = "D:\\ZELVO.COM"; }, false},
        {"a component that is none", [](Receipt* r) { r->files[1].path = "C:\\COMMAND.COM"; }, false},
        {"a root file called a component",
         [](Receipt* r) { r->files[0].origin = ReceiptOrigin::component; r->files[0].from = ""; }, false},
        {"a file named twice", [](Receipt* r) { r->files[1] = r->files[0]; }, false},
        {"a directory outside", [](Receipt* r) { r->dirs.push_back("C:\\DOS"); }, false},
        {"the drive's root as a directory made", [](Receipt* r) { r->dirs.push_back("C:"); }, false},
        {"a line of another file", [](Receipt* r) { r->lines[0].file = "C:\\WIN.INI"; }, false},
        {"a line of D:", [](Receipt* r) { r->lines[0].file = "D:\\CONFIG.SYS"; }, false},
        {"a system file made elsewhere", [](Receipt* r) { r->made = {"C:\\ZELVO\\CONFIG.SYS"}; }, false},
        {"a mark outside", [](Receipt* r) { r->marks[0].table = "C:\\STAND55B.DBF"; }, false},
        {"a root without its backslash", [](Receipt* r) { r->root = "C:\\ZELVO"; }, false},
        {"a root of no drive", [](Receipt* r) { r->root = "\\ZELVO\\"; }, false},
    };
    for (const Case& c : cases) {
        Receipt r = sample();
        c.change(&r);
        std::string why;
        // Only the verdict is compared; the reason is printed for whoever reads a failure, so a
        // case does not prove which rule refused it.
        EXPECT_EQ(receipt_check(r, &why), c.accepted ? 0 : -1) << c.what << ": " << why;
        // Read back from a drive, the same receipt is refused whole.
        Receipt back;
        // `receipt_text` writes a receipt that breaks the rules without objecting, so the reader
        // has to apply them itself.
        EXPECT_EQ(receipt_parse(receipt_text(r), &back, &why), c.accepted ? 0 : -1) << c.what;
    }
}

// The steps build on each other and must stay in this order. A staged copy and a settled one can
// exist side by side, and a text equal to either is confirmed. With no copy at all the answer is
// `no_copy`, which is kept apart from `differs`, where a copy exists but holds another text.
TEST(ReceiptStore, ADrivesReceiptIsConfirmedOnlyByThisHostsCopyOfIt) {
    const std::string path = "/srv/dos/c/ZELVO/INS_LIST.$$$";
    std::string error;
    EXPECT_EQ(receipt_store_check(path, "text", &error), ReceiptTrust::no_copy);
    ASSERT_EQ(receipt_store_stage(path, "new", &error), 0) << error;
    // Killed between the commit and the copy's settling: the drive holds
    // the new receipt, the host its staged copy.
    EXPECT_EQ(receipt_store_check(path, "new", &error), ReceiptTrust::confirmed);
    // Settling makes the staged copy the lasting one, so "new" is still confirmed with nothing
    // staged any more.
    ASSERT_EQ(receipt_store_settle(path, &error), 0) << error;
    EXPECT_EQ(receipt_store_check(path, "new", &error), ReceiptTrust::confirmed);
    EXPECT_EQ(receipt_store_check(path, "planted", &error), ReceiptTrust::differs);
    // A run that stages and is rolled back: the drive holds the old one.
    ASSERT_EQ(receipt_store_stage(path, "newer", &error), 0);
    // "newer" is staged but the settled "new" still counts: staging must not overwrite it, or a
    // run that is rolled back would leave the drive's receipt unconfirmed.
    EXPECT_EQ(receipt_store_check(path, "new", &error), ReceiptTrust::confirmed);
    // Only the staged copy goes. "newer" then matches nothing, and the settled "new" is what makes
    // the answer `differs` instead of `no_copy`.
    ASSERT_EQ(receipt_store_unstage(path, &error), 0);
    EXPECT_EQ(receipt_store_check(path, "newer", &error), ReceiptTrust::differs);
    EXPECT_EQ(receipt_store_check("/srv/dos/c/OTHER/INS_LIST.$$$", "new", &error), ReceiptTrust::no_copy)
        << "each receipt has its own copy";
    // Dropping removes the settled copy as well, so the path is back where the test began.
    ASSERT_EQ(receipt_store_drop(path, &error), 0);
    EXPECT_EQ(receipt_store_check(path, "new", &error), ReceiptTrust::no_copy);
}

// The whole path becomes a single file name, so each slash is escaped as %2F.
TEST(ReceiptStore, ACopysNameIsMadeFromTheWholeHostPath) {
    EXPECT_EQ(receipt_store_name("/srv/c/ZELVO/INS_LIST.$$$"), "%2Fsrv%2Fc%2FZELVO%2FINS_LIST.%24%24%24");
    // If a blank were merely turned into an underscore, these two paths would share one copy and
    // each receipt would overwrite the other's.
    EXPECT_NE(receipt_store_name("/a b/x"), receipt_store_name("/a_b/x"));
    // This path has 1 + 300 + 13 = 314 characters, more than the 255 bytes a Linux file name
    // usually may have, so its name has to be shortened.
    std::string deep = "/" + std::string(300, 'd') + "/INS_LIST.$$$";
    std::string name = receipt_store_name(deep);
    EXPECT_LE(name.size(), 200u);
    // The paths differ only in their last character, so cutting the name at 200 would make them
    // collide; the shortened name must still depend on the whole path.
    EXPECT_NE(name, receipt_store_name(deep + "x"));
}

}  // namespace
