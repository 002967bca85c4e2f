// The journal as a file in the root of a drive: its names, its records as
// lines of text each sealed to the lines before it, and the rules every
// record read back must keep. What a run records, and when, is
// journal_note.cpp's; undoing records on a drive is journal_undo.cpp's;
// what the next run does with a journal a killed run left is
// journal_recover.cpp's.
//
// Paths in records are host paths below the drive's root, each name one
// component. Every record can be undone whether its change was made or
// not, so a record may stand in the journal before its change, and a
// journal is undone from its end, cut back after each record undone.
// Records: F/M a file/directory about to be made; I the identity (device,
// inode, kind, birth time) of what was made at a path, right after it was
// made; K N an old file kept as N in the keep directory (undone by
// renaming N back over the path); R a rename of an old entry; A the mode
// and DOS attributes an entry had; D a directory removed, with its mode,
// attributes and times; T the times of a directory whose entries change.
// The first journal a run makes (the master) also holds C, one line for
// each further drive's journal, X, a drive whose commit is finished, and
// COMMIT, the run's commit record.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

inline constexpr char kJournalName[] = "INS_JRNL.$$$";
inline constexpr char kJournalPrefix[] = "INS_JRNL.";  // also the journal before it has its name
inline constexpr char kKeepName[] = "INS_KEEP.$$$";
inline constexpr char kKeepPrefix[] = "INS_KEEP.";
// The receipt of an installation (its contents are run/receipt.h's): a
// name of the installer's own too.
inline constexpr char kReceiptName[] = "INS_LIST.$$$";
inline constexpr char kJournalMagic[] = "ZELVO-JOURNAL";
// A header of version 3 ends with the id of the host that sealed it
// (host/host_key.h); one of version 2, from the installer before, has none
// and is read as before: sealed by this host, or refused.
inline constexpr char kJournalVersion[] = "3";
inline constexpr char kJournalVersionWithoutHost[] = "2";
inline constexpr char kDosAttrName[] = "user.DOSATTRIB";

// One line of a journal, split into its fields, and where it starts.
struct JournalRecord {
    off_t offset = 0;
    std::size_t number = 0;  // its line's number, the header's being 1
    std::vector<std::string> f;
};

// The journal's first line.
struct JournalHeader {
    std::string run_id;
    bool master = false;
    std::string master_root;  // host path of the master's drive
    struct timespec root_atime {
    }, root_mtime{};  // the root's times before the run
    struct timespec started {};  // when the journal was made
    std::string host;            // the id of the host that sealed it ("" in a header of version 2)
};

// The chain of seals of one journal: each line's seal is a MAC
// (HMAC-SHA-256) under this host's key (host/host_key.h) of its text and
// the seal of the line before, so that no line can be changed, moved,
// dropped from the middle or taken from another journal unseen, and none
// made but by this host.
struct JournalSeal {
    std::shared_ptr<void> mac;  // the MAC under this host's key, set up once (shared by copies)
    std::string last;           // the seal of the last line, "" before the header
    std::string host;           // this host's id, which its headers carry
};

// A chain begins: this host's key taken. False with *error (UTF-8) when
// there is none to be had.
bool journal_seal_begin(JournalSeal* seal, std::string* error);

// All of a buffer to a host descriptor; false with errno.
bool journal_file_write_all(int fd, const char* data, std::size_t length);
// The whole file from its start; false with errno (EFBIG for one larger
// than any journal a run writes: a header of this host's copied onto a
// file as large as a share allows is not read into memory).
constexpr std::size_t kJournalMost = std::size_t{256} << 20;
bool journal_file_read(int fd, std::string* out);
// Its start, up to its first line end (kJournalHeadMost bytes at most):
// enough to tell whose journal it is. False with errno.
constexpr std::size_t kJournalHeadMost = 65536;
bool journal_file_read_head(int fd, std::string* out);

// A field of a record: bytes that would break the line apart become %XX,
// "" is "."; and back (false for a damaged field).
std::string journal_file_field(const std::string& s);
bool journal_file_unfield(const std::string& s, std::string* out);
// The header's line of a journal (h's run, master, master's drive, times)
// with this host's id, sealed: the chain begins with it.
std::string journal_file_header(JournalSeal* seal, const JournalHeader& h);
// A record's line: its fields, its seal (the chain goes on) and the line end.
std::string journal_file_line(JournalSeal* seal, const std::string& body);
// Fields of times, modes and the DOS attributes of an open entry ("-" when
// it has none, else "=" and the value). A mode is recorded without its
// set-id bits: no record ever sets one.
std::string journal_file_time(const struct timespec& t);
std::string journal_file_mode(mode_t mode);
std::string journal_file_attr(int fd);
bool journal_file_parse_time(const std::string& s, struct timespec* t);

// What reading a journal's text found.
enum JournalReading {
    JOURNAL_READ,       // its header and records, each sealed and keeping every rule
    JOURNAL_HEADERLESS, // empty, or no header line at all (nothing was ever recorded)
    JOURNAL_REFUSED,    // a line that is not sealed as it must be, or a record that breaks a rule
    JOURNAL_OTHER_HOST, // a header of the right shape with another host's id (h->host): that
                        // host's, which this one can neither check nor act on; read no further
};

// The header and the records of a journal's text, up to a last line cut
// off (a write that never ended). For JOURNAL_REFUSED, *why says which line
// and why (UTF-8), and *foreign whether the header itself is not this
// host's though it names no host (written by an installer before this
// one, on this host or another). A header that names this host and is not
// sealed by it, or whose id is no id, is refused, never taken for another
// host's.
JournalReading journal_file_parse(const std::string& text, JournalHeader* h, std::vector<JournalRecord>* records,
                                  std::string* why, bool* foreign = nullptr);
