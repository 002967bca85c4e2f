// The table of tests/support/archive_cases.h.
#include "tests/support/archive_cases.h"

namespace {

// A path of 100 nested directories and a file, 100 * 2 + 5 = 205 characters. Each component is a
// good DOS name by itself, so only the depth can be the reason for refusing it.
std::string deep_name() {
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "D/";
    return deep + "F.TXT";
}

}  // namespace

// The table is built on the first call and then shared by reference, so callers must copy an item
// before changing it. Each `why` is only a part of the expected message, which lets several cases
// share one text such as "meet on one DOS name".
const std::vector<ArchiveRefusal>& archive_refusals() {
    using K = ArchiveItem;
    // The order of items inside a case matters: "D and D/X" and "D/X and D" hold the same two
    // names, and the clash must be found whichever comes first. The hard link points to GOOD.TXT,
    // which write_refusal puts ahead of it. Links of that kind, FIFOs and devices go through the
    // tar writer, and the name with a euro sign through Python's, which marks it as UTF-8. In
    // "BAD\x1B.TXT" the dot ends the hex escape, while the expected text holds a literal
    // backslash.
    static const std::vector<ArchiveRefusal> table = {
        {"climbs", ArchiveRefusal::zip, {file_item("../../evil", "evil")}, "is a name that climbs with ..", false},
        {"climbs inside", ArchiveRefusal::zip, {file_item("SUB/../../evil", "evil")}, "climbs with ..", false},
        {"absolute", ArchiveRefusal::zip, {file_item("/tmp/evil", "evil")}, "is an absolute name", false},
        {"absolute DOS", ArchiveRefusal::zip, {file_item("\\evil", "evil")}, "is an absolute name", false},
        {"drive", ArchiveRefusal::zip, {file_item("C:EVIL", "evil")}, "is a name with a drive", false},
        {"symbolic link", ArchiveRefusal::zip, {other_item("LINK", K::symlink, "/etc/passwd")}, "entry LINK is a link",
         false},
        {"hard link", ArchiveRefusal::tar, {other_item("HARD", K::hardlink, "GOOD.TXT")}, "entry HARD is a link", false},
        {"FIFO", ArchiveRefusal::tar, {other_item("PIPE", K::fifo)}, "entry PIPE is a FIFO", false},
        {"device", ArchiveRefusal::tar, {other_item("NULL", K::device)}, "entry NULL is a device", false},
        // Far past any path DOS holds; walking it would take minutes.
        {"too deep for DOS", ArchiveRefusal::tar, {file_item(deep_name(), "deep")}, "is a path too deep for DOS", false},
        {"a control byte", ArchiveRefusal::zip, {file_item("BAD\x1B.TXT", "x")},
         "entry BAD\\x1B.TXT is a name with a control byte", false},
        {"no DOS name", ArchiveRefusal::zip, {file_item("A*B.TXT", "x")}, "entry A*B.TXT is not a DOS name", false},
        {"UTF-8 without a CP866 form", ArchiveRefusal::python_zip, {file_item("счет€.txt", "x")},
         "is a name with no CP866 form", false},
        {"cut to 8.3 in the name", ArchiveRefusal::zip, {file_item("longname1.txt", "1"), file_item("longname2.txt", "2")},
         "entries longname1.txt and longname2.txt meet on one DOS name", false},
        {"cut to 8.3 in the extension", ArchiveRefusal::zip,
         {file_item("DATA.TEXT1", "1"), file_item("data.text2", "2")}, "meet on one DOS name", false},
        {"case", ArchiveRefusal::zip, {file_item("read.txt", "1"), file_item("READ.TXT", "2")}, "meet on one DOS name",
         false},
        {"D/ and D", ArchiveRefusal::zip, {other_item("SUB/", K::directory), file_item("sub", "file")},
         "meet on one DOS name", false},
        {"D and D/X", ArchiveRefusal::zip, {file_item("SUB", "file"), file_item("sub/x.txt", "x")},
         "meet on one DOS name", false},
        {"D/X and D", ArchiveRefusal::zip, {file_item("sub/x.txt", "x"), file_item("SUB", "file")},
         "meet on one DOS name", false},
        // DOS opens these as its devices, in any directory, with any extension.
        {"a DOS device", ArchiveRefusal::zip, {file_item("con", "x")}, "entry con is a DOS device name", false},
        {"a DOS device below", ArchiveRefusal::zip, {file_item("SUB/Lpt1.txt", "x")}, "is a DOS device name", false},
        {"a numbered DOS device", ArchiveRefusal::tar, {file_item("COM9.DAT", "x")}, "is a DOS device name", false},
        {"the DOS clock", ArchiveRefusal::zip, {file_item("CLOCK$", "x")}, "is a DOS device name", false},
        {"NUL as a directory", ArchiveRefusal::zip, {file_item("nul.d/x.txt", "x")}, "is a DOS device name", false},
        // The installer's own files: in the drive's root they are the live log and journal.
        {"the installer's log", ArchiveRefusal::zip, {file_item("ins_info.$$$", "forged")},
         "is a name of the installer's own", false},
        {"the installer's journal", ArchiveRefusal::zip, {file_item("INS_JRNL.$$$", "forged")},
         "is a name of the installer's own", false},
        {"what the journal keeps", ArchiveRefusal::tar, {file_item("INS_KEEP.007", "forged")},
         "is a name of the installer's own", false},
        {"the installer's receipt", ArchiveRefusal::zip, {file_item("INS_LIST.$$$", "forged")},
         "is a name of the installer's own", false},
    };
    return table;
}

// These names stay unfinished until write_refusal puts the running archive's name in for "$SELF".
// The second case uses that name as a directory, which is refused whatever the answer, while the
// first is refused only when the user agrees to replace.
const std::vector<ArchiveRefusal>& archive_self_refusals() {
    static const std::vector<ArchiveRefusal> table = {
        {"the archive itself", ArchiveRefusal::zip, {file_item("$SELF", "inside")},
         "would overwrite the archive itself", true},
        {"below the archive itself", ArchiveRefusal::zip, {file_item("$SELF/X.TXT", "inside")},
         "would overwrite the archive itself", false},
    };
    return table;
}

int write_refusal(const ArchiveRefusal& c, const std::string& path, const std::string& self, std::string* why) {
    // The good entries on both sides give every case an ordinary file before and after the refused
    // one.
    std::vector<ArchiveItem> items = {file_item("GOOD.TXT", "fine")};
    // The item is taken by value because its name is edited below, and the table it comes from is
    // shared by all callers.
    for (ArchiveItem item : c.items) {
        std::size_t at = item.name.find("$SELF");
        // 5 is the length of "$SELF". With `self` as PROG.EXE, "$SELF/X.TXT" becomes
        // "PROG.EXE/X.TXT". Only the first occurrence is replaced, and names without it pass
        // unchanged.
        if (at != std::string::npos) item.name.replace(at, 5, self);
        items.push_back(item);
    }
    items.push_back(file_item("LAST.TXT", "fine"));
    // Python's writer sets *why itself, so its result is returned directly. The other two report
    // only a number, and their reason is made below.
    if (c.writer == ArchiveRefusal::python_zip) return write_python_zip(path, items, "deflate", why);
    int r = c.writer == ArchiveRefusal::tar ? write_tar(path, items) : write_zip(path, items);
    if (r != 0) *why = "cannot write " + path;
    return r;
}
