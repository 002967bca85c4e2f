// A journal read back is trusted in nothing: records planted in a drive's
// journal (a name that climbs out, a keep name that is a path, a mode
// with set-id bits, a line this host did not seal) are refused whole
// before any acts, and the drive, its parent and everything outside stay
// as they were; a journal of another user, or one that is a link, a
// directory or a device, is refused too, and one whose header names
// another host is that host's to undo (the drive held till then). An empty or header-less journal
// goes and never blocks the drive; a cut or damaged journal never deletes
// an original (its keep folder is set aside); and a creation is undone
// only for the object the run made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "host/host_calls.h"
#include "host/host_key.h"
#include "host/state_dir.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

constexpr time_t kOld = 946684800;  // 2000-01-01

// A drive in a share: its parent holds a sibling folder; a file lies
// outside both.
class JournalTrust : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        make_file("share/drive/USERDOC.TXT", "the user's own");
        make_file("share/drive/ZELVO/DATA.DBF", "the package's data");
        make_file("share/sibling/OTHER.TXT", "another folder's");
        make_file("outside/secret.txt", "a secret");
        for (const char* p : {"share/drive/USERDOC.TXT", "share/drive/ZELVO/DATA.DBF", "share/drive/ZELVO",
                              "share/sibling/OTHER.TXT", "share/sibling", "outside/secret.txt", "outside"})
            set_old(p);
        map('C', "share/drive");
        set_old("share/drive");
        set_old("share");
    }

public:
    // For the cases' own steps.
    using DosTree::host;
    using DosTree::make_dir;
    using DosTree::make_file;
    void set_old(const std::string& rel) {
        struct timespec t[2] = {{kOld, 0}, {kOld, 0}};
        utimensat(AT_FDCWD, host(rel).c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    std::string journal() const { return host("share/drive/INS_JRNL.$$$"); }

    // A journal as a run of this host writes it: its header, then `records`,
    // each line sealed.
    void plant(const std::vector<std::string>& records, const std::string& run = "1-2") {
        JournalSeal seal;
        std::string no_key;
        ASSERT_TRUE(journal_seal_begin(&seal, &no_key)) << no_key;
        JournalHeader h;
        h.run_id = run;
        h.master = true;
        h.master_root = host("share/drive");
        h.root_atime = h.root_mtime = {kOld, 0};
        std::string text = journal_file_header(&seal, h);
        for (const std::string& r : records) text += journal_file_line(&seal, r);
        write_journal(text);
    }
    void write_journal(const std::string& text) {
        int fd = open(journal().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }

protected:
    TreeState everything() const { return tree_state(host("")); }
    // The tree as it was, the journal (and what a record named) aside.
    std::string changed_since(const TreeState& before, std::vector<std::string> aside = {}) const {
        TreeCompare how;
        how.left_out = {"share/drive/INS_JRNL.$$$", "share/drive/INS_KEEP.$$$"};
        how.left_out.insert(how.left_out.end(), aside.begin(), aside.end());
        return tree_differences(before, everything(), how);
    }
};

// The records that did harm in the hands of whoever may write a share:
// each is refused whole, with the record named, and nothing moves.
TEST_F(JournalTrust, PlantedRecordsAreRefusedBeforeAnyActs) {
    struct Case {
        const char* what;
        std::string record;
        const char* why;  // part of the reason given
    } cases[] = {
        {"the drive's parent deleted", "F ..", "not one name below the drive's root"},
        {"the drive emptied", "F ZELVO/..", "not one name below the drive's root"},
        {"an absolute keep name", "K " + journal_file_field(host("outside/secret.txt")) + " USERDOC.TXT",
         "keep name"},
        {"a keep name that climbs out", "K ../../../outside/secret.txt STOLEN.TXT", "keep name"},
        {"the parent made world-writable", "D .. 777 - 0.000000000 0.000000000", "not one name"},
        {"a user's file made set-id", "A USERDOC.TXT 6777 -", "set-id"},
        {"an empty name", "F .", "empty"},
        {"a name with a NUL", "F USER%00DOC.TXT", "NUL"},
        {"an unknown record", "Z USERDOC.TXT", "no known kind"},
        {"a commit in a journal of no master", "COMMIT", ""},
        {"a keep name used twice", "K 1 USERDOC.TXT", "used twice"},
    };
    make_dir("share/drive/INS_KEEP.$$$");
    make_file("share/drive/INS_KEEP.$$$/1", "planted");
    for (const Case& c : cases) {
        std::vector<std::string> records = {"F ZELVO/NEW.TXT", c.record};
        if (std::string(c.what) == "a keep name used twice") records.push_back(c.record);
        if (std::string(c.what) == "a commit in a journal of no master") {
            JournalSeal seal;
            std::string no_key;
            ASSERT_TRUE(journal_seal_begin(&seal, &no_key)) << no_key;
            std::string text = journal_file_line(&seal, std::string(kJournalMagic) + " 2 1-2 C " +
                                                            journal_file_field(host("share/drive")) +
                                                            " 0.000000000 0.000000000 0.000000000");
            text += journal_file_line(&seal, "COMMIT");
            write_journal(text);
        } else {
            plant(records);
        }
        TreeState before = everything();
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].what, DosJournalFinding::REFUSED) << c.what;
        EXPECT_NE(found[0].reason.find("INS_JRNL.$$$"), std::string::npos) << found[0].reason;
        EXPECT_NE(found[0].reason.find(c.why), std::string::npos) << c.what << ": " << found[0].reason;
        EXPECT_NE(found[0].reason.find("line "), std::string::npos) << found[0].reason;
        EXPECT_EQ(changed_since(before), "") << c.what;
        EXPECT_TRUE(fs::exists(journal())) << c.what << ": kept for a person to look at";
        EXPECT_EQ(read_host("share/drive/INS_KEEP.$$$/1"), "planted") << c.what;
    }
}

// A line changed, a line dropped from the middle, lines of two journals
// spliced, a seal that is no seal: the journal is refused whole.
TEST_F(JournalTrust, ALineOutOfItsChainRefusesTheJournal) {
    JournalSeal seal;
    std::string no_key;
    ASSERT_TRUE(journal_seal_begin(&seal, &no_key)) << no_key;
    std::string header = journal_file_line(&seal, std::string(kJournalMagic) + " 2 1-2 M " +
                                                      journal_file_field(host("share/drive")) +
                                                      " 0.000000000 0.000000000 0.000000000");
    std::string one = journal_file_line(&seal, "F ZELVO/A.TXT");
    std::string two = journal_file_line(&seal, "F ZELVO/B.TXT");
    std::string three = journal_file_line(&seal, "F ZELVO/C.TXT");
    JournalSeal other;
    ASSERT_TRUE(journal_seal_begin(&other, &no_key)) << no_key;
    journal_file_line(&other, "ZELVO-JOURNAL 2 3-4 M /elsewhere 0.000000000 0.000000000 0.000000000");
    std::string foreign = journal_file_line(&other, "F USERDOC.TXT");
    std::string changed = one;
    changed.replace(changed.find("A.TXT"), 5, "USERDOC.TXT");
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"a record changed", header + changed + two},
        {"a record dropped from the middle", header + one + three},
        {"records in another order", header + two + one},
        {"a record of another journal", header + one + foreign},
        {"no seal", header + "F USERDOC.TXT\n"},
        {"an installer before this one", "ZELVO-JOURNAL 1 1-2 M . 0.0 0.0 *00000000\nF USERDOC.TXT *00000000\n"},
    };
    for (const Case& c : cases) {
        write_journal(c.text);
        TreeState before = everything();
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].what, DosJournalFinding::REFUSED) << c.what;
        EXPECT_EQ(changed_since(before), "") << c.what;
    }
    // Cut inside its last line (a write that never ended): that line was
    // never acted on, and the rest is undone.
    make_file("share/drive/ZELVO/A.TXT", "made");
    write_journal(header + one + two.substr(0, 7));
    std::vector<DosJournalFinding> found = dos_journal_recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].what, DosJournalFinding::ROLLED_BACK) << found[0].reason;
    EXPECT_FALSE(host_exists("share/drive/ZELVO/A.TXT"));
}

// A journal another host wrote (a workstation's, on a shared drive), its
// header naming that host: this host cannot check it, so it neither acts
// on it nor takes it for a forgery; the drive is that host's until it has
// undone it (held, as by a running installation), and its own host does.
TEST_F(JournalTrust, AJournalOfAnotherHostHoldsTheDriveUntilThatHostUndoesIt) {
    std::string own_state = std::getenv(kStateDirVariable);
    auto as_host = [&](const std::string& state) {
        setenv(kStateDirVariable, state.c_str(), 1);
        host_key_forget();
    };
    as_host(host("other-host"));
    std::string other, error;
    ASSERT_TRUE(host_id(&other, &error)) << error;
    as_host(own_state);
    std::string own;
    ASSERT_TRUE(host_id(&own, &error)) << error;
    ASSERT_NE(own, other);
    pid_t pid = fork();
    if (pid == 0) {
        as_host(host("other-host"));
        dos_journal_start();
        DosFile* f = dos_fopen("C:\\ZELVO\\NEW.TXT", "wb");
        if (!f || dos_fclose(f) != 0 || dos_remove("C:\\USERDOC.TXT") != 0) _exit(1);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    TreeState before = everything();
    std::vector<DosJournalFinding> found = dos_journal_recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].what, DosJournalFinding::BUSY) << found[0].reason;
    EXPECT_EQ(found[0].host, other);
    found = dos_journal_look();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].what, DosJournalFinding::BUSY);
    EXPECT_EQ(found[0].host, other);
    std::string holder;
    EXPECT_TRUE(dos_journal_held('C' - 'A', &holder));
    EXPECT_EQ(holder, other);
    EXPECT_TRUE(dos_journal_held('C' - 'A', &holder)) << "asked again while it stays";
    EXPECT_EQ(tree_differences(before, everything()), "");

    as_host(host("other-host"));
    found = dos_journal_recover();
    as_host(own_state);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].what, DosJournalFinding::ROLLED_BACK) << found[0].reason;
    EXPECT_EQ(read_host("share/drive/USERDOC.TXT"), "the user's own");
    EXPECT_FALSE(host_exists("share/drive/ZELVO/NEW.TXT"));
    EXPECT_FALSE(dos_journal_held('C' - 'A', &holder)) << "free once its host has undone it";
    EXPECT_EQ(holder, "");
}

// Whose a header says it is decides how it is read: this host's, sealed,
// is read; another host's id (its seals unchecked) is that host's; this
// host's id under a seal that does not verify, an id that is no id, or a
// damaged header of another host's is refused; a header without an id
// (the installer before) is read as before, sealed by this host or refused.
TEST_F(JournalTrust, AHeaderIsReadAsTheHostItNamesSays) {
    std::string own, error;
    ASSERT_TRUE(host_id(&own, &error)) << error;
    std::string other = own == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    const std::string times = " 0.000000000 0.000000000 0.000000000 ";
    auto sealed = [](const std::string& header) {
        JournalSeal seal;
        std::string no_key;
        std::string text = journal_seal_begin(&seal, &no_key) ? journal_file_line(&seal, header) : "";
        return text + journal_file_line(&seal, "F ..");
    };
    struct Case {
        const char* what;
        std::string text;
        JournalReading reading;
        bool foreign;
        const char* why;  // part of the reason
    } cases[] = {
        {"this host's", sealed("ZELVO-JOURNAL 3 1-2 M /x" + times + own), JOURNAL_REFUSED, false,
         "line 2 ('F ..'): a name that is not one name"},
        {"another host's", "ZELVO-JOURNAL 3 1-2 M /x" + times + other + " *00\nF .. *00\n", JOURNAL_OTHER_HOST,
         false, ""},
        {"this host's id, not sealed by it", "ZELVO-JOURNAL 3 1-2 M /x" + times + own + " *00\n", JOURNAL_REFUSED,
         false, "its header names this host, but this host did not seal it"},
        {"an id in capitals", "ZELVO-JOURNAL 3 1-2 M /x" + times + "0123456789ABCDEF *00\n", JOURNAL_REFUSED, false,
         "a damaged header"},
        {"an id cut short", "ZELVO-JOURNAL 3 1-2 M /x" + times + other.substr(1) + " *00\n", JOURNAL_REFUSED, false,
         "a damaged header"},
        {"no id", "ZELVO-JOURNAL 3 1-2 M /x" + times + "*00\n", JOURNAL_REFUSED, false, "a damaged header"},
        {"another host's, damaged", "ZELVO-JOURNAL 3 1-2 X /x" + times + other + " *00\n", JOURNAL_REFUSED, false,
         "a damaged header"},
        {"the installer before, this host", sealed("ZELVO-JOURNAL 2 1-2 M /x" + times.substr(0, times.size() - 1)),
         JOURNAL_REFUSED, false, "line 2"},
        {"the installer before, not this host", "ZELVO-JOURNAL 2 1-2 M /x" + times + "*00\n", JOURNAL_REFUSED, true,
         "its header is not sealed by this host"},
    };
    for (const Case& c : cases) {
        JournalHeader h;
        std::vector<JournalRecord> records;
        std::string why;
        bool foreign = false;
        EXPECT_EQ(journal_file_parse(c.text, &h, &records, &why, &foreign), c.reading) << c.what << ": " << why;
        EXPECT_EQ(foreign, c.foreign) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        if (c.reading == JOURNAL_OTHER_HOST) {
            EXPECT_EQ(h.host, other) << c.what;
        }
        EXPECT_TRUE(records.empty()) << c.what << ": no record is handed on";
    }
}

// What stands at a journal's name and is no file, or a keep folder that is
// no folder: refused with what it is, not taken for a running
// installation.
TEST_F(JournalTrust, AJournalOrKeepFolderThatIsNoFileSaysWhatItIs) {
    struct Case {
        const char* what;
        std::function<void(JournalTrust*)> make;
        const char* said;
    } cases[] = {
        {"a link", [](JournalTrust* t) { fs::create_symlink(t->host("outside/secret.txt"), t->journal()); },
         "INS_JRNL.$$$ is a link, not a journal"},
        {"a directory", [](JournalTrust* t) { fs::create_directory(t->journal()); },
         "INS_JRNL.$$$ is a directory, not a journal"},
        {"a FIFO", [](JournalTrust* t) { mkfifo(t->journal().c_str(), 0600); }, "INS_JRNL.$$$ is a device"},
        {"a keep folder that is a link",
         [](JournalTrust* t) {
             t->plant({"F ZELVO/NEW.TXT"});
             fs::create_directory_symlink(t->host("outside"), t->host("share/drive/INS_KEEP.$$$"));
         },
         "INS_KEEP.$$$ is a link, not a folder"},
    };
    for (const Case& c : cases) {
        c.make(this);
        TreeState before = everything();
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].what, DosJournalFinding::REFUSED) << c.what;
        EXPECT_NE(found[0].reason.find(c.said), std::string::npos) << found[0].reason;
        EXPECT_EQ(tree_differences(before, everything()), "") << c.what;
        fs::remove_all(journal());
        fs::remove(host("share/drive/INS_KEEP.$$$"));
    }
}

// A journal belongs to the running user, to root, or to the owner of the
// drive's root folder; any other owner's is refused, even by root.
TEST_F(JournalTrust, AJournalOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    make_file("share/drive/ZELVO/NEW.TXT", "made");
    struct Case {
        uid_t journal_owner, root_owner;
        bool accepted;
    } cases[] = {{4321, 0, false}, {4321, 4321, true}, {0, 4321, true}};
    for (const Case& c : cases) {
        plant({"F ZELVO/NEW.TXT"});
        ASSERT_EQ(chown(journal().c_str(), c.journal_owner, c.journal_owner), 0);
        ASSERT_EQ(chown(host("share/drive").c_str(), c.root_owner, c.root_owner), 0);
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].what, c.accepted ? DosJournalFinding::ROLLED_BACK : DosJournalFinding::REFUSED)
            << c.journal_owner << " " << c.root_owner << ": " << found[0].reason;
        if (!c.accepted) {
            EXPECT_NE(found[0].reason.find("user 4321"), std::string::npos) << found[0].reason;
            fs::remove(journal());
        }
    }
    ASSERT_EQ(chown(host("share/drive").c_str(), 0, 0), 0);
}

// A file planted under the journal's name is judged by its first line: one
// as large as the share allows (a sparse file costs its writer nothing)
// is refused, or removed when it has no header (no line end within the
// first 64 KB), without being read whole; so is a header this host sealed
// (copied from an old journal) on a file larger than any journal.
TEST_F(JournalTrust, APlantedJournalIsJudgedByItsFirstLineNotReadWhole) {
    static long long bytes_read;
    static HostCalls real;
    real = host_calls;
    host_calls.read = [](int fd, void* b, size_t n) {
        ssize_t got = real.read(fd, b, n);
        if (got > 0) bytes_read += got;
        return got;
    };
    plant({});
    std::string sealed_header = read_host("share/drive/INS_JRNL.$$$");
    struct Case {
        std::string head;
        DosJournalFinding::What what;
        off_t size = 64 << 20;
    } cases[] = {
        {sealed_header, DosJournalFinding::REFUSED, static_cast<off_t>(kJournalMost) + 1},
        {std::string(kJournalMagic) + " 3 1-2 M x y z w v 0123456789abcdef *00\n", DosJournalFinding::REFUSED},
        {std::string(kJournalMagic) + " " + std::string(100000, 'x'), DosJournalFinding::EMPTY},
        {"garbage\n", DosJournalFinding::EMPTY},
    };
    for (const Case& c : cases) {
        write_journal(c.head);
        ASSERT_EQ(truncate(journal().c_str(), c.size), 0);
        bytes_read = 0;
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << c.head.substr(0, 40);
        EXPECT_EQ(found[0].what, c.what) << found[0].reason;
        EXPECT_LT(bytes_read, 1 << 20) << c.head.substr(0, 40);
        fs::remove(journal());
    }
    host_calls = real;
}

// An empty journal (a power cut before its header reached the disk, an
// older installer) or one without a header: it goes, with nothing else
// touched, and never blocks the drive. With a keep folder that holds
// files, those are originals no record names any more: the folder is set
// aside under a name DOS does not see, never deleted.
TEST_F(JournalTrust, AnEmptyJournalGoesAndAKeepFolderBesideItIsSetAside) {
    for (const char* text : {"", "ZELVO-JOUR", "garbage\n"}) {
        TreeState before = everything();
        write_journal(text);
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_EQ(found[0].what, DosJournalFinding::EMPTY) << text;
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(tree_differences(before, everything(), TreeCompare{false, {}}), "") << text;
    }
    for (int n = 1; n <= 2; ++n) {
        write_journal("");
        make_file("share/drive/INS_KEEP.$$$/3", "an original");
        make_file("share/drive/INS_KEEP.$$$/4", "another");
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].what, DosJournalFinding::SET_ASIDE);
        std::string aside = "INS_KEEP.00" + std::to_string(n);
        EXPECT_EQ(found[0].set_aside, aside);
        EXPECT_EQ(found[0].unnamed, (std::vector<std::string>{"3", "4"}));
        EXPECT_EQ(read_host("share/drive/" + aside + "/3"), "an original");
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_FALSE(host_exists("share/drive/INS_KEEP.$$$"));
    }
    // The folders set aside are no DOS names.
    DosFind find;
    ASSERT_EQ(dos_findfirst("C:\\*.*", &find, DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_SUBDIR), 0);
    do EXPECT_EQ(std::string(find.name).find("INS_"), std::string::npos) << find.name;
    while (dos_findnext(&find) == 0);
}

// Undoing a creation removes the object the run made and no other: put in
// its place after the run (another file under that name, an old file
// renamed there), something else stays.
TEST_F(JournalTrust, ACreationIsUndoneOnlyForWhatTheRunMade) {
    struct Case {
        const char* what;
        std::function<void(JournalTrust*)> after_the_run;
        bool removed;
    } cases[] = {
        {"the file the run made", [](JournalTrust*) {}, true},
        {"another file made under its name",
         [](JournalTrust* t) {
             fs::remove(t->host("share/drive/ZELVO/NEW.TXT"));
             t->make_file("share/drive/ZELVO/NEW.TXT", "the user's");
         },
         false},
        {"an old file renamed there",
         [](JournalTrust* t) {
             fs::rename(t->host("share/drive/USERDOC.TXT"), t->host("share/drive/ZELVO/NEW.TXT"));
         },
         false},
        {"a directory there", [](JournalTrust* t) {
             fs::remove(t->host("share/drive/ZELVO/NEW.TXT"));
             t->make_dir("share/drive/ZELVO/NEW.TXT");
         },
         false},
    };
    for (const Case& c : cases) {
        if (!host_exists("share/drive/USERDOC.TXT")) make_file("share/drive/USERDOC.TXT", "the user's own");
        pid_t pid = fork();
        if (pid == 0) {
            dos_journal_start();
            DosFile* f = dos_fopen("C:\\ZELVO\\NEW.TXT", "wb");
            if (!f || dos_fclose(f) != 0) _exit(1);
            raise(SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
        c.after_the_run(this);
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].what, DosJournalFinding::ROLLED_BACK) << c.what << ": " << found[0].reason;
        EXPECT_EQ(host_exists("share/drive/ZELVO/NEW.TXT"), !c.removed) << c.what;
        std::error_code ec;
        fs::remove_all(host("share/drive/ZELVO/NEW.TXT"), ec);
    }
}

// A run that rewrote, removed, replaced and made files, killed half-way;
// its journal then cut at every byte, as a damaged disk or a hand would
// leave it. Whatever survives of it, every original is afterwards either
// in its place or in a keep folder set aside: none is lost.
TEST_F(JournalTrust, AJournalCutAtAnyByteLosesNoOriginal) {
    std::vector<std::pair<std::string, std::string>> originals = {
        {"USERDOC.TXT", "the user's own"}, {"ZELVO/DATA.DBF", "the package's data"},
        {"A.TXT", "old a"}, {"B.TXT", "old b"}, {"ZELVO/C.TXT", "old c"}};
    for (const auto& [path, text] : originals) make_file("share/drive/" + path, text);
    pid_t pid = fork();
    if (pid == 0) {
        dos_journal_start();
        auto write = [](const char* path, const char* mode, const char* text) {
            DosFile* f = dos_fopen(path, mode);
            return f && dos_fwrite(text, 1, std::strlen(text), f) == std::strlen(text) && dos_fclose(f) == 0;
        };
        bool ok = write("C:\\A.TXT", "r+b", "NEW") && dos_remove("C:\\B.TXT") == 0 &&
                  write("C:\\ZELVO\\C.$$$", "wb", "new c") && dos_replace("C:\\ZELVO\\C.$$$", "C:\\ZELVO\\C.TXT") == 0 &&
                  write("C:\\NEW.TXT", "wb", "new") && dos_set_attr("C:\\USERDOC.TXT", DOS_A_RDONLY) == 0 &&
                  dos_remove("C:\\ZELVO\\DATA.DBF") == 0;
        if (!ok) _exit(1);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    fs::copy(host("share/drive"), host("killed"), fs::copy_options::recursive);
    std::string text = read_host("killed/INS_JRNL.$$$");
    ASSERT_GT(text.size(), 300u);
    std::vector<std::string> aside_seen;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (const std::string& n : host_names("share/drive")) fs::remove_all(host("share/drive/" + n));
        for (const std::string& n : host_names("killed"))
            fs::copy(host("killed/" + n), host("share/drive/" + n), fs::copy_options::recursive);
        fs::permissions(host("share/drive/USERDOC.TXT"), fs::perms::owner_write, fs::perm_options::add);
        fs::resize_file(journal(), cut);
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << "cut at " << cut;
        for (const auto& [path, original] : originals) {
            bool kept = host_exists("share/drive/" + path) && read_host("share/drive/" + path) == original;
            for (const std::string& n : host_names("share/drive"))
                if (n.rfind("INS_KEEP.", 0) == 0)
                    for (const std::string& k : host_names("share/drive/" + n))
                        kept = kept || read_host("share/drive/" + n + "/" + k) == original;
            EXPECT_TRUE(kept) << "cut at " << cut << ": " << path << " lost";
        }
        if (found[0].what == DosJournalFinding::SET_ASIDE) aside_seen.push_back(found[0].set_aside);
        if (HasFailure()) return;
    }
    EXPECT_FALSE(aside_seen.empty()) << "no cut left an original that no record named";
}

}  // namespace
