// What the files of the DOS layer share among themselves and nobody else
// uses: the name rules, the path walk, error setting and the clock state.
// The public face of the layer is dos/dos.h.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_digests.h"

// ---- Errors (dos_errors.cpp) ------------------------------------------------

// Sets dos_errno and returns -1, so a failing call ends in one line.
int dos_fail(int dos_error);
// The same for a host errno value.
int dos_fail_host(int host_errno);

// ---- Names (dos_names.cpp) --------------------------------------------------

// DOS upper case of one CP866 byte: ASCII letters and the Cyrillic letters.
unsigned char dos_upper_char(unsigned char c);
std::string dos_upper(const std::string& s);
// A name as a DOS call takes it: upper-cased, name cut to 8 and extension
// to 3 characters. False when it cannot be a DOS name (no name before the
// dot, a second dot, a wildcard or another character DOS refuses).
bool dos_canonical_name(const std::string& name, std::string* out);
// The DOS name of a host entry (UTF-8 on the host, CP866 here), upper-cased.
// False when the host name is not already a DOS 8.3 name: such an entry is
// not visible through this layer.
bool dos_name_from_host(const std::string& host_name, std::string* out);
// The host (UTF-8) form of a DOS name.
std::string dos_name_to_host(const std::string& dos_name);

// ---- Path text (dos_path_text.cpp) ------------------------------------------

// A DOS path taken apart: the drive and the names from its root, with "."
// and ".." applied (as DOS does it: on the text).
struct DosPathParts {
    int drive = 0;
    std::vector<std::string> names;
};
// 0, or -1 with dos_errno (15 unmapped drive, 3 or 2 a name DOS refuses).
int dos_split_path(const char* path, DosPathParts* out);

// ---- Paths (dos_paths.cpp) ---------------------------------------------------

// The outcome of walking a DOS path through the host tree: a handle on the
// directory that holds the entry and the entry's host name in it, so that
// every service works on the pair with the *at calls and no rename between
// the check and the use can lead it out of the drive.
struct DosWalk {
    int drive = -1;
    int dir_fd = -1;      // the directory holding the entry (O_PATH); for
                          // a drive's root, the root itself
    bool owns_dir = true; // dir_fd is the walk's own (else a held directory's)
    std::string leaf;     // host name of the entry in dir_fd; "" for a root
    std::string rel;      // host path of the entry below the drive's root
                          // (of what a link leads to, for a link)
    std::string dir_rel;  // host path of dir_fd below the drive's root
    bool link = false;    // the entry is a symbolic link that stays inside
    bool exists = false;
    struct stat st {};    // the entry's own data when it exists (links followed)
    struct stat dir_st {};     // dir_fd's data, taken when first needed (dos_walk_dir_stat)
    bool dir_st_known = false;
    unsigned long dir_st_turn = 0;  // dos_dircache_turn() when dir_st was taken

    DosWalk() = default;
    DosWalk(const DosWalk&) = delete;
    DosWalk& operator=(const DosWalk&) = delete;
    ~DosWalk();
    void release();  // closes dir_fd and forgets the entry
};
// Resolves parts against the host entries of its drive, case-blind. Only
// regular files and directories are entries: FIFOs, sockets, devices and
// links that lead out of the drive (or nowhere) are not there.
// 0, or -1 with dos_errno 2, 3 or 5 (a name taken by an entry this layer
// cannot see, when creating).
// `for_change`: the caller is about to change the entry's directory (a
// create, rename or remove): dir_st is taken before it returns, so that
// what the layer knows of the directory can be kept true after the change.
int dos_walk(const DosPathParts& parts, DosResolveMode mode, DosWalk* out, bool for_change = false);
// Takes dir_st of a walk when it is not known yet; false when it cannot.
bool dos_walk_dir_stat(DosWalk* walk);
// Splits and walks a path that must name an existing directory; every
// failure is "path not found", as DOS reports it for directories.
int dos_walk_directory(const char* path, DosPathParts* parts, DosWalk* out);
// The two ends of a rename: an existing `from` and a `to` to create, on
// one drive, neither of them a root. 0, or -1 with dos_errno set.
int dos_walk_rename(const char* from, const char* to, DosWalk* src, DosWalk* dst);
// Opens the entry a walk found (or the root it stands on): a link inside
// the drive through the drive's handle, anything else by its name in
// dir_fd without following a link. The host descriptor, or -1 with errno.
// `flags` gets O_CLOEXEC; a caller checks with fstat what it got.
int dos_walk_open(const DosWalk& walk, int flags, mode_t mode = 0);

// What a lookup found of one host name.
struct DosFound {
    std::string name;  // host name
    std::string rel;   // the path below the root that opens it
    bool link = false;
    struct stat st {};
};
// Whether the host entry `name` of the directory `dir` (at `rel` below the
// drive's root) is an entry for DOS: a regular file or a directory, or a
// link that the kernel follows to one without leaving the drive. *taken
// (when given) says whether the name is there at all (a name kept for the
// journal is).
bool dos_visible_entry(int drive, int dir, const std::string& rel, const std::string& name, DosFound* out,
                       bool* taken = nullptr);

// A directory walked once and held open, so that many entries in it are
// looked up, made and replaced without walking the path to it again (the
// entries of an archive that go into one directory).
struct DosHeldDir {
    int drive = -1;
    int fd = -1;      // owned: the directory itself (O_PATH)
    std::string rel;  // its host path below the drive's root

    DosHeldDir() = default;
    DosHeldDir(const DosHeldDir&) = delete;
    DosHeldDir& operator=(const DosHeldDir&) = delete;
    ~DosHeldDir();
    void release();
};
// Holds the existing directory `path`. 0, or -1 with dos_errno 3.
int dos_hold_dir(const char* path, DosHeldDir* out);
// Walks the one canonical DOS name `dos_name` in a held directory, as
// dos_walk walks the last name of a path: *out borrows the directory's
// handle and must not outlive it. 0, or -1 with dos_errno.
int dos_walk_in(const DosHeldDir& dir, const std::string& dos_name, DosResolveMode mode, DosWalk* out,
                bool for_change = false);

// ---- Listings (dos_listing.cpp) ------------------------------------------------

// One entry of a host directory as DOS sees it.
struct DosDirEntry {
    std::string name;  // DOS name, upper-cased
    struct stat st {};
    unsigned attrib = 0;  // DOS attributes
};
// The visible entries of the directory a walk found whose DOS names
// `wanted` takes, sorted by DOS name; of several host names with one DOS
// name only the one a lookup finds. The directory is read anew (a listing
// costs its length anyway); data and attributes are read only for the
// entries taken. 0, or -1 with dos_errno.
int dos_list_dir(const DosWalk& dir, const std::function<bool(const std::string& dos_name)>& wanted,
                 std::vector<DosDirEntry>* out);

// ---- Opening beneath a drive (dos_beneath.cpp) ------------------------------

// Opens an existing entry by the own host forms (upper case) of all its
// names in one step beneath the drive's handle (dos_open_beneath), a link
// inside the drive followed: what a walk finds first, without the walk.
// -1 with errno where some name has no such form or the kernel refuses;
// the caller then walks (a case-blind name, a name kept for the journal).
int dos_open_own_form(const DosPathParts& parts, int flags);

// Opens a host path below a drive's root handle in one step that the
// kernel checks: openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, a
// link inside the drive followed. Where the kernel lacks openat2, a walk
// name by name with O_NOFOLLOW, on which every link is not there (ELOOP).
// The descriptor, or -1 with errno.
int dos_open_beneath(int root_fd, const std::string& rel, int flags, mode_t mode = 0);

// ---- Directory names (dos_dircache.cpp) ------------------------------------------

// The host names a directory holds besides the DOS names' own forms, read
// once and kept while the directory's stamp stays; see dos_dircache.cpp.
// The host names of DOS name `dos` in the directory dir_fd (whose data,
// taken before, is dir_st) other than its own host form, in the order a
// lookup tries them. The directory is listed only when its names are not
// known or it changed. False when it cannot be listed.
bool dos_dircache_other_names(int dir_fd, const struct stat& dir_st, const std::string& dos,
                              std::vector<std::string>* out);
// A listing read by dos_list_dir, kept for the directory whose data,
// taken before the listing, is dir_st.
void dos_dircache_keep(const struct stat& dir_st, const std::vector<std::string>& host_names);
// The layer's own changes, each right after it succeeded: walk.leaf made
// in walk.dir_fd; walk.leaf removed from it (a directory's own names go
// with it); the entry `from` renamed to `to`.
void dos_dircache_added(const DosWalk& walk);
// How many of its own changes the layer has noted so far: a walk's stat
// taken before some of them may differ from what is known by those alone.
unsigned long dos_dircache_turn();
void dos_dircache_removed(const DosWalk& walk);
void dos_dircache_renamed(const DosWalk& from, const DosWalk& to);

// ---- Notes of changes (dos_notes.cpp) ----------------------------------------

// A change made: `path` and `to` as the caller gave them (made full here).
// `to_existed`: for a replace, whether `to` was there.
void dos_note(DosNoteKind kind, const char* path, const char* to, long long size, bool to_existed = false);
// A file of the DOS layer opened for writing as `fd`: `existed` when the
// name was there before, `writes` when the open itself changes it (a new
// file, a truncated one). dos_close_host notes it.
void dos_note_opened(int fd, const char* path, bool existed, bool writes);
// Closes a descriptor from dos_open_host, noting a file it wrote (`wrote`:
// written since the open, for an open that did not change it itself). The
// host's close result.
int dos_close_host(int fd, bool wrote = false);

// ---- What the run wrote (dos_written.cpp) --------------------------------------

// A file of the layer opened for writing as `fd` (see dos_note_opened),
// its full DOS path; the bytes that go to it through dos_write_all; its
// close with the size it then has; and every other change as dos_note
// gets it. Where the next byte lands is counted, not asked of the host:
// only the layer moves its files' positions, and every move other than a
// write is told (dos_written_moved).
void dos_written_opened(int fd, const std::string& path, bool existed, bool writes);
// The file open as `fd` was emptied: its bytes are hashed from here; or
// they are not hashed at all (DOS_COPY_UNHASHED).
void dos_written_emptied(int fd);
void dos_written_unhashed(int fd);
// The file open as `fd`, written nothing since it was made or emptied, is
// to get `size` bytes whose SHA-256 is `sha256` (a copy of a private copy
// whose digest was checked): they need no hashing, so a copy may move
// them inside the kernel. A byte written through dos_write_all besides
// them, or a size other than `size` at the close, leaves it without a
// digest (read when asked). False, changing nothing, when its bytes are
// not being hashed from its start.
bool dos_written_known(int fd, off_t size, const unsigned char sha256[32]);
// True while the bytes written to `fd` are hashed: a copy into it then
// goes through dos_write_all, not inside the kernel.
bool dos_written_hashing(int fd);
void dos_written_bytes(int fd, const char* data, std::size_t length);
// Every digest of written bytes still being taken on the hash workers is
// waited for and recorded (before the workers are put to other work).
void dos_written_settle();
// The position of `fd` moved otherwise than by a write: to `to`, or
// (-1) to where a read left it. Its bytes go on being hashed only when it
// is where the next write in order would land.
void dos_written_moved(int fd, off_t to);
void dos_written_closed(int fd, long long size);
void dos_written_change(DosNoteKind kind, const std::string& path, const std::string& to, bool to_existed,
                        long long size);

// ---- Replacing (dos_replace.cpp) ---------------------------------------------

// dos_replace for many files at once: each `from` put in the place of its
// `to`, all journaled together (one flush for the lot). 0, or -1 with
// dos_errno and *failed the first move not made (those before it are).
int dos_replace_all(const std::vector<std::pair<std::string, std::string>>& moves, std::size_t* failed);
// One replace of a batch whose two ends the caller has walked (with
// for_change): the new file `src` put over `dst`; `from` and `to` name
// them for the notes. `taken_over`: the new file has the old one's host
// mode and owner already (dos_take_over_host_mode on its descriptor).
struct DosReplaceMove {
    DosWalk src, dst;
    std::string from, to;
    bool taken_over = false;
};
// dos_replace_all for moves walked already, journaled together with one
// flush. 0, or -1 with dos_errno and *failed the first move not made
// (those before it are).
int dos_replace_walked(DosReplaceMove* moves, std::size_t count, std::size_t* failed);
// Gives the new file open as `fd` (a regular file, else dos_errno 5) the
// permission bits (no set-id bits) and, where the host lets this user
// give it away, the owner of `old` (none: nothing to take over). 0, or -1
// with dos_errno.
int dos_take_over_host_mode(int fd, const struct stat* old);

// ---- Standard output (dos_stdout.cpp) ----------------------------------------

// True while standard output is the log file.
bool dos_stdout_is_file();
// True when what was written to the log so far ends with a line end.
bool dos_stdout_at_line_start();

// ---- Drives (dos_drives.cpp) --------------------------------------------------

// The canonical host directory of the diskette now in the drive; "" when
// unmapped. For messages and for finding a host path's drive only: the
// layer reaches the directory through dos_drive_handle.
const std::string& dos_drive_root(int drive);
// The current directory of a mapped drive, as names from its root.
const std::vector<std::string>& dos_drive_cwd(int drive);
// True when a canonical host path is the root or lies below it.
bool dos_host_path_within(const std::string& path, const std::string& root);

// ---- Disk (dos_disk.cpp) -----------------------------------------------------

// Lifts every --drive-free cap (dos_reset_drives).
void dos_reset_free_caps();

// ---- Attributes (dos_attr.cpp) --------------------------------------------------

// DOS attributes of a host entry from its data and the user.DOSATTRIB of
// an open descriptor on it (-1: none, the mode alone counts).
unsigned dos_host_attr(int fd, const struct stat& st);
// The same for the entry `name` (no link) of the directory dir_fd, read
// by name without opening it; false where the kernel cannot (then open
// it and use dos_host_attr).
bool dos_attr_by_name(int dir_fd, const std::string& name, const struct stat& st, unsigned* attr);
// The DOS attributes of the entry an existing walk found.
unsigned dos_walk_attr(const DosWalk& walk);
// True when the owner's write bit is cleared.
bool dos_host_read_only(const struct stat& st);

// ---- Clock (dos_clock.cpp) -------------------------------------------------------

bool dos_clock_frozen();
// DOS packed date and time of a host time stamp (local time).
void dos_pack_time(std::time_t t, uint16_t* date, uint16_t* time);

// ---- Opening (dos_open.cpp) -----------------------------------------------------

// What an fopen mode string asks for.
struct DosOpenMode {
    int flags = 0;       // host open flags
    bool read = false, write = false, append = false, text = true;
    bool own_file = false;  // refuse a link and a file with more than one name (the log)
    bool exclusive = false; // a new file only: one that is there is refused (dos_errno 35)
};
// Parses "r", "w+b", "wt+" and the like. False for a bad mode.
bool dos_parse_mode(const char* mode, DosOpenMode* out);
// Opens the host file a DOS path names, with the DOS rules (read-only
// files refuse writing, directories refuse opening, new names upper-cased).
// Only a regular file is opened: it is opened without blocking and checked
// with fstat, so a FIFO or device put there meanwhile is "no such file".
// The host descriptor, or -1 with dos_errno; *data (when given) gets the
// file's data as opened (for a file the open made: a regular file, empty,
// and nothing more).
int dos_open_host(const char* path, const DosOpenMode& mode, struct stat* data = nullptr);
// The same for an entry walked already (with DOS_RESOLVE_CREATE and
// for_change where the open may make it): `path` names it for the notes.
int dos_open_walked(const DosWalk& walk, const char* path, const DosOpenMode& mode, struct stat* data = nullptr);

// ---- Copies (dos_copy.cpp) -------------------------------------------------------

// Moves the bytes of `in` from its position to `out` at its position:
// inside the kernel where the two files allow it (copy_file_range), else
// through a buffer, in steps of a few megabytes. `size` is in's size when
// opened: that much is copied, and a source that ends before it is a
// failed read. Between steps the run is told how far the copy of `name`
// (as the log names it) got, and a signal that ends the run stops it.
// DOS_COPY_DONE, or the step that failed (dos_errno set).
DosCopyStep dos_copy_bytes(int in, int out, off_t size, const char* name);

// ---- Checked reads (dos_digests.cpp) ------------------------------------------

// Whether the whole-file read of `path`, open with data `st`, is checked:
// 0 with *expected what it must be (null: its drive has no digests), or -1
// with dos_errno 13 and the fault noted (a file they do not name, or of
// another size).
int dos_digest_expected(const char* path, const struct stat& st, const DosDigestFile** expected);
// Copies `in` to `out` (none when -1; and to `private_fd` when it is not -1) through a
// buffer, hashing every byte, and gives DOS_COPY_DIFFERS (fault noted)
// when what was read is not `expected`; the other steps as dos_copy_bytes.
DosCopyStep dos_copy_checked(int in, int out, int private_fd, const DosDigestFile& expected, const char* from);
// A new private file for a checked copy to fill; -1 with errno.
int dos_private_copy_begin();
// The held copy of the kit's file `path` (dos_private_copy_hold), at its
// start; -1 when none is held. `take`: it is no longer held, the caller
// owns it.
int dos_private_copy_held(const char* path, bool take);
// The private copy just filled from `from` waits for the command
// processor, standing for the copy whose data is `copy`; the one that
// waited goes.
void dos_private_copy_keep(int fd, const struct stat& copy, const char* from);
// Notes the fault of a checked read of the file `full_path` (a full DOS
// path) and fails with dos_errno 13.
int dos_digest_refuse(DosDigestFault fault, const std::string& full_path);

// ---- Files (dos_files.cpp) -------------------------------------------------------

// Writes all of a buffer to a host descriptor, as far as it goes: the
// number of bytes written; less than length means an error (errno).
std::size_t dos_write_all(int fd, const char* data, std::size_t length);
