// The run's journal: what the DOS layer's writes record before they change
// a drive, how a run commits or rolls back, and the journal's names kept
// from DOS. The write routines (dos_files.cpp, dos_drives.cpp,
// dos_attr.cpp, dos_replace.cpp, the extractor) only describe their
// changes to journal_note; the file and its records are
// dos_journal_file.cpp's, what the next run does with a journal a killed
// run left is dos_journal_recover.cpp's.
//
// On each drive a run changes, its root holds the journal and, once
// something is kept, the keep directory. The first journal of a run is its
// master: it names every further drive's journal before that drive
// changes, and holds the one commit record that decides for all of them.
//
// Durability: a kill is survived by the order alone (each record is
// written before its change). For a power cut the journal is flushed
// before a change that would destroy or move old data, once for all the
// records written since the last flush (a run of new files costs no flush
// at all); a copy kept for a file changed in place is flushed before the
// file is; every changed file system is flushed once (syncfs) before the
// commit record is written.
#include "dos/journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "dos/dos_internal.h"
#include "dos/journal/journal_file.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/self_name.h"

namespace {

constexpr std::size_t kCopyBlock = 65536;

constexpr const char kRolledBackLine[] = "Installation rolled back: the drives are as they were before it\n";
constexpr const char kLeftLine[] = "Installation not rolled back whole: the next run finishes it\n";

// A failed step for a caller that answers true or false: dos_errno set.
bool failed_host(int host_errno) {
    dos_fail_host(host_errno);
    return false;
}
bool failed_dos(int dos_error) {
    dos_fail(dos_error);
    return false;
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// ---- The run's journals ------------------------------------------------------------

enum PathState : unsigned char { MADE, KEPT };

struct Journal {
    dev_t dev = 0;
    ino_t ino = 0;
    int drive = -1;
    int root = -1;  // the drive's root (O_PATH), the journal's own handle on it
    int fd = -1;    // the journal file, locked
    int keep = -1;  // the keep directory (O_PATH), once made
    int index = 0;  // 0: the master; else its C record's number
    std::string root_path;
    off_t size = 0;
    unsigned next_keep = 1;
    bool broken = false;        // a record could not be written: no more changes
    bool journal_dirty = true;  // written since the last flush
    bool root_dirty = true;     // the root's entries (journal, keep) not yet flushed
    bool keep_dirty = false;
    std::string pending;                               // records not yet written
    std::unordered_map<std::string, PathState> paths;  // what this run made or kept
    std::unordered_set<std::string> timed;             // directories whose times are recorded
    bool done_commit = false;
};

struct Run {
    bool running = false;
    std::string run_id;
    std::vector<std::unique_ptr<Journal>> journals;  // [0] the master
    bool (*busy)(int drive) = nullptr;
    std::string left_line;
    bool at_exit = false;
};
Run run;

// Whether a path is this run's own: made by it, inside a directory it made,
// or kept already (the original is safe in the keep directory).
bool owned(const Journal& j, const std::string& rel) {
    auto it = j.paths.find(rel);
    if (it != j.paths.end()) return true;
    for (std::size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
        auto up = j.paths.find(rel.substr(0, cut));
        if (up != j.paths.end() && up->second == MADE) return true;
    }
    return false;
}

void add(Journal& j, const std::string& body) { j.pending += journal_file_line(body); }

bool write_pending(Journal& j) {
    if (j.pending.empty()) return true;
    if (j.broken) return failed_dos(DOS_EACCES);
    if (!journal_file_write_all(j.fd, j.pending.data(), j.pending.size())) {
        int saved = errno;
        // A record cut off would end the journal there: what follows it
        // would be lost. Cut back; failing that, this journal takes no more.
        if (host_calls.ftruncate(j.fd, j.size) != 0) j.broken = true;
        j.pending.clear();
        dos_fail_host(saved);
        return false;
    }
    j.size += static_cast<off_t>(j.pending.size());
    j.pending.clear();
    j.journal_dirty = true;
    return true;
}

// Everything written so far is on the disk: the journal, the root's
// entries for it, the keep directory's entries.
bool flush(Journal& j) {
    if (!write_pending(j)) return false;
    if (j.journal_dirty && host_calls.fdatasync(j.fd) != 0) return failed_host(errno);
    j.journal_dirty = false;
    if (j.root_dirty) {
        int r = host_calls.openat(j.root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        bool ok = r >= 0 && host_calls.fsync(r) == 0;
        int saved = errno;
        host_close_quietly(r);
        if (!ok) return failed_host(saved);
        j.root_dirty = false;
    }
    if (j.keep_dirty) {
        int k = host_calls.openat(j.keep, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        bool ok = k >= 0 && host_calls.fsync(k) == 0;
        int saved = errno;
        host_close_quietly(k);
        if (!ok) return failed_host(saved);
        j.keep_dirty = false;
    }
    return true;
}

bool make_keep(Journal& j) {
    if (j.keep >= 0) return true;
    if (host_calls.mkdirat(j.root, kKeepName, 0700) != 0 && errno != EEXIST) return failed_host(errno);
    j.keep = host_calls.openat(j.root, kKeepName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (j.keep < 0) return failed_host(errno);
    j.root_dirty = true;
    return true;
}

// A copy of the file open as `src` in the keep directory as `name`, with
// its mode, DOS attributes and times, flushed and then given its name: a
// keep file that is there is whole.
bool copy_to_keep(Journal& j, int src, const std::string& name) {
    struct stat st;
    if (host_calls.fstat(src, &st) != 0) return failed_host(errno);
    std::string part = name + ".part";
    host_calls.unlinkat(j.keep, part.c_str(), 0);
    int out = host_calls.openat(j.keep, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return failed_host(errno);
    std::vector<char> buf(kCopyBlock);
    bool ok = host_calls.lseek(src, 0, SEEK_SET) == 0;
    while (ok) {
        ssize_t n = host_calls.read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = journal_file_write_all(out, buf.data(), static_cast<std::size_t>(n));
    }
    if (ok) {
        char value[64];
        ssize_t n = host_calls.fgetxattr(src, kDosAttrName, value, sizeof value);
        if (n >= 0 && host_calls.fsetxattr(out, kDosAttrName, value, static_cast<std::size_t>(n), 0) != 0 &&
            errno != ENOTSUP)
            ok = false;
    }
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    ok = ok && host_calls.futimens(out, t) == 0 && host_calls.fchmod(out, st.st_mode & 07777) == 0 &&
         host_calls.fdatasync(out) == 0;
    int saved = errno;
    if (host_calls.close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    host_calls.lseek(src, 0, SEEK_SET);
    if (ok && host_calls.renameat2(j.keep, part.c_str(), j.keep, name.c_str(), 0) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        host_calls.unlinkat(j.keep, part.c_str(), 0);
        return failed_host(saved);
    }
    j.keep_dirty = true;
    return true;
}

std::string new_run_id() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    unsigned long long ns =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    char id[40];
    std::snprintf(id, sizeof id, "%llx-%x", ns, static_cast<unsigned>(getpid()));
    return id;
}


// The journal of the drive a walk is on: found, or made (locked, with its
// header, then given its name, so that no other run ever sees it unlocked
// or half written). Null with dos_errno.
Journal* journal_for(int drive) {
    int root = dos_drive_handle(drive);
    struct stat st;
    if (root < 0 || host_calls.fstat(root, &st) != 0) {
        dos_fail(DOS_EINVDRV);
        return nullptr;
    }
    for (auto& j : run.journals)
        if (j->dev == st.st_dev && j->ino == st.st_ino) {
            if (!j->broken) return j.get();
            dos_fail(DOS_EACCES);
            return nullptr;
        }

    auto j = std::make_unique<Journal>();
    j->dev = st.st_dev;
    j->ino = st.st_ino;
    j->drive = drive;
    j->index = static_cast<int>(run.journals.size());
    if (!host_calls.handle_path(root, &j->root_path)) j->root_path = dos_drive_root(drive);
    std::string master_root = run.journals.empty() ? j->root_path : run.journals[0]->root_path;
    if (!run.journals.empty()) {
        // The master knows every further drive before that drive changes.
        Journal& master = *run.journals[0];
        add(master, "C " + std::to_string(j->index) + " " + journal_file_field(j->root_path));
        if (!write_pending(master)) return nullptr;
    }
    j->root = host_calls.dup(root);
    if (j->root < 0) {
        dos_fail_host(errno);
        return nullptr;
    }
    std::string temp = std::string(kJournalPrefix) + std::to_string(getpid());
    host_calls.unlinkat(j->root, temp.c_str(), 0);  // a stale one of a process that had this number
    int fd =
        host_calls.openat(j->root, temp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        dos_fail_host(errno);
        host_close_quietly(j->root);
        return nullptr;
    }
    std::string header = journal_file_line(std::string(kJournalMagic) + " 1 " + run.run_id +
                                           (run.journals.empty() ? " M " : " C ") + journal_file_field(master_root) +
                                           " " + journal_file_time(st.st_atim) + " " + journal_file_time(st.st_mtim));
    bool ok = host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0 && journal_file_write_all(fd, header.data(), header.size());
    int result = -1;
    if (ok) {
        result = host_calls.renameat2(j->root, temp.c_str(), j->root, kJournalName, RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // No RENAME_NOREPLACE here: a second name cannot take an existing one either.
            result = host_calls.linkat(j->root, temp.c_str(), j->root, kJournalName, 0);
            if (result == 0) host_calls.unlinkat(j->root, temp.c_str(), 0);
        }
    }
    if (result != 0) {
        int saved = errno;
        host_calls.unlinkat(j->root, temp.c_str(), 0);
        host_close_quietly(fd);
        host_close_quietly(j->root);
        if (ok && saved == EEXIST) {
            // Another installation's journal: this run must not touch the
            // drive, unless the handler waited until that one was done.
            if (run.busy && run.busy(drive)) return journal_for(drive);
            dos_fail(DOS_EACCES);
            return nullptr;
        }
        dos_fail_host(saved);
        return nullptr;
    }
    j->fd = fd;
    j->size = static_cast<off_t>(header.size());
    run.journals.push_back(std::move(j));
    return run.journals.back().get();
}

// The times of a directory whose entries are about to change, once per
// directory the run did not make. The root's are in the journal's header.
void note_directory_times(Journal& j, const std::string& dir_rel) {
    if (dir_rel.empty() || j.timed.count(dir_rel) || owned(j, dir_rel)) return;
    int fd = dos_open_beneath(j.root, dir_rel, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && host_calls.fstat(fd, &st) == 0)
        add(j, "T " + journal_file_field(dir_rel) + " " + journal_file_time(st.st_atim) + " " +
                   journal_file_time(st.st_mtim));
    host_close_quietly(fd);
    j.timed.insert(dir_rel);
}

std::string own_rel(const DosWalk& w) { return join(w.dir_rel, w.leaf); }

// What a change asks of the journal once its records are written.
enum Move { MOVE_NONE, MOVE_INTO_KEEP, LINK_INTO_KEEP };

struct Planned {
    Journal* j = nullptr;
    Move move = MOVE_NONE;
    std::string keep_name;
    bool flush_after = false;  // the keep or the record must be on disk before the change
};

// The mode and DOS attributes an entry has now; false with dos_errno.
bool record_attributes(Journal& j, const DosWalk& e) {
    int fd = dos_walk_open(e, O_RDONLY | O_NONBLOCK | (S_ISDIR(e.st.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0) return failed_host(errno);
    struct stat st;
    bool ok = host_calls.fstat(fd, &st) == 0;
    if (ok) add(j, "A " + journal_file_field(e.rel) + " " + journal_file_mode(st.st_mode) + " " + journal_file_attr(fd));
    int saved = errno;
    host_close_quietly(fd);
    return ok || failed_host(saved);
}

// Records one change; false with dos_errno.
bool record(DosChange& c, Planned* p) {
    const DosWalk& e = *c.entry;
    Journal* j = journal_for(e.drive);
    if (!j) return false;
    p->j = j;
    switch (c.kind) {
    case DOS_CHANGE_MAKE_FILE:
    case DOS_CHANGE_MAKE_DIR: {
        std::string rel = own_rel(e);
        note_directory_times(*j, e.dir_rel);
        if (!owned(*j, rel)) {
            add(*j, (c.kind == DOS_CHANGE_MAKE_DIR ? "M " : "F ") + journal_file_field(rel));
            j->paths[rel] = MADE;
        }
        return true;
    }
    case DOS_CHANGE_WRITE: {
        std::string rel = e.rel;  // a link's file, which the writes change
        if (owned(*j, rel)) return true;
        // Putting the kept file back is a rename into its directory.
        std::size_t cut = rel.rfind('/');
        note_directory_times(*j, cut == std::string::npos ? "" : rel.substr(0, cut));
        if (!make_keep(*j)) return false;
        std::string name = std::to_string(j->next_keep++);
        add(*j, "K " + name + " " + journal_file_field(rel));
        if (!write_pending(*j)) return false;
        int src = dos_walk_open(e, O_RDONLY | O_NONBLOCK);
        if (src < 0) return failed_host(errno);
        bool ok = copy_to_keep(*j, src, name);
        host_close_quietly(src);
        if (!ok) return false;
        j->paths[rel] = KEPT;
        p->flush_after = true;
        return true;
    }
    case DOS_CHANGE_REMOVE_FILE: {
        std::string rel = own_rel(e);
        if (owned(*j, rel)) return true;
        note_directory_times(*j, e.dir_rel);
        if (!make_keep(*j)) return false;
        p->keep_name = std::to_string(j->next_keep++);
        add(*j, "K " + p->keep_name + " " + journal_file_field(rel));
        j->paths[rel] = KEPT;
        p->move = MOVE_INTO_KEEP;
        return true;
    }
    case DOS_CHANGE_REMOVE_DIR: {
        std::string rel = own_rel(e);
        if (owned(*j, rel)) return true;
        note_directory_times(*j, e.dir_rel);
        int fd = dos_walk_open(e, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
        struct stat st;
        if (fd < 0 || host_calls.fstat(fd, &st) != 0) {
            int saved = errno;
            host_close_quietly(fd);
            return failed_host(saved);
        }
        add(*j, "D " + journal_file_field(rel) + " " + journal_file_mode(st.st_mode) + " " + journal_file_attr(fd) +
                    " " + journal_file_time(st.st_atim) + " " + journal_file_time(st.st_mtim));
        host_close_quietly(fd);
        p->flush_after = true;
        return true;
    }
    case DOS_CHANGE_RENAME:
    case DOS_CHANGE_REPLACE: {
        const DosWalk& t = *c.to;
        std::string from = own_rel(e), to = own_rel(t);
        note_directory_times(*j, e.dir_rel);
        note_directory_times(*j, t.dir_rel);
        if (c.kind == DOS_CHANGE_REPLACE && t.exists && !owned(*j, to)) {
            if (!make_keep(*j)) return false;
            p->keep_name = std::to_string(j->next_keep++);
            add(*j, "K " + p->keep_name + " " + journal_file_field(to));
            j->paths[to] = KEPT;
            p->move = LINK_INTO_KEEP;
            p->flush_after = true;
        }
        if (owned(*j, from)) {
            // This run's own entry under a new name: the new name is made.
            if (!owned(*j, to)) {
                bool dir = S_ISDIR(e.st.st_mode) && !e.link;
                add(*j, (dir ? "M " : "F ") + journal_file_field(to));
                j->paths[to] = MADE;
            }
        } else {
            // An old file put over another takes that one's mode first.
            if (c.kind == DOS_CHANGE_REPLACE && t.exists && !record_attributes(*j, e)) return false;
            add(*j, "R " + journal_file_field(from) + " " + journal_file_field(to));
            p->flush_after = true;
        }
        return true;
    }
    case DOS_CHANGE_ATTRIBUTES:
        if (owned(*j, e.rel)) return true;
        if (!record_attributes(*j, e)) return false;
        p->flush_after = true;
        return true;
    }
    return true;
}

// A file kept where the keep directory cannot take its name (another file
// system below the root, a drive without hard links): a copy instead.
bool keep_by_copy(Journal& j, const DosWalk& w, const std::string& name) {
    int src = dos_walk_open(w, O_RDONLY | O_NONBLOCK);
    if (src < 0) return failed_host(errno);
    bool ok = copy_to_keep(j, src, name);
    host_close_quietly(src);
    return ok;
}

void rollback_at_exit() {
    if (!run.running) return;
    if (dos_journal_rollback() != 0) host_error_line(dos_journal_left_line());
}

}  // namespace

bool journal_reserved_name(const std::string& host_name) {
    auto starts = [&](const char* prefix) {
        std::size_t n = std::strlen(prefix);
        if (host_name.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (dos_upper_char(static_cast<unsigned char>(host_name[i])) != static_cast<unsigned char>(prefix[i]))
                return false;
        return true;
    };
    return starts(kJournalPrefix) || starts(kKeepPrefix);
}

int journal_note(DosChange* changes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) changes[i].answer = DOS_JOURNAL_GO;
    if (!run.running) return 0;
    std::vector<Planned> plan(count);
    int result = 0;
    std::size_t recorded = 0;
    for (; recorded < count; ++recorded) {
        if (!record(changes[recorded], &plan[recorded])) {
            result = -1;
            break;
        }
    }
    for (std::size_t i = recorded; i < count; ++i) changes[i].answer = DOS_JOURNAL_FAILED;
    // The records reach the journal before any change they protect; a move
    // into the keep directory destroys the old name, so the journal is on
    // the disk first.
    int saved = dos_errno;
    for (auto& j : run.journals)
        if (!write_pending(*j)) {
            for (std::size_t i = 0; i < recorded; ++i) changes[i].answer = DOS_JOURNAL_FAILED;
            return -1;
        }
    for (std::size_t i = 0; i < recorded; ++i) {
        Planned& p = plan[i];
        if (p.move == MOVE_NONE) continue;
        const DosWalk& w = p.move == LINK_INTO_KEEP ? *changes[i].to : *changes[i].entry;
        if (p.move == MOVE_INTO_KEEP && !flush(*p.j)) {
            changes[i].answer = DOS_JOURNAL_FAILED;
            result = -1;
            continue;
        }
        int moved =
            p.move == MOVE_INTO_KEEP
                ? host_calls.renameat2(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), RENAME_NOREPLACE)
                : host_calls.linkat(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), 0);
        if (moved != 0 && errno == EINVAL && p.move == MOVE_INTO_KEEP)  // no RENAME_NOREPLACE here; the name is new
            moved = host_calls.renameat2(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), 0);
        if (moved == 0) {
            p.j->keep_dirty = true;
            if (p.move == MOVE_INTO_KEEP) changes[i].answer = DOS_JOURNAL_DONE;
            continue;
        }
        if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == EINVAL) {
            // The old file stays where it is until the caller's change: a copy is kept.
            if (keep_by_copy(*p.j, w, p.keep_name)) {
                p.flush_after = true;
                continue;
            }
        } else {
            dos_fail_host(errno);
        }
        changes[i].answer = DOS_JOURNAL_FAILED;
        result = -1;
    }
    for (std::size_t i = 0; i < recorded; ++i) {
        if (!plan[i].flush_after || changes[i].answer != DOS_JOURNAL_GO) continue;
        if (!flush(*plan[i].j)) {
            for (std::size_t k = 0; k < recorded; ++k)
                if (plan[k].j == plan[i].j && changes[k].answer == DOS_JOURNAL_GO)
                    changes[k].answer = DOS_JOURNAL_FAILED;
            result = -1;
        }
    }
    if (result != 0 && dos_errno == DOS_EZERO) dos_errno = saved;
    return result;
}

void dos_journal_start() {
    dos_journal_reset();
    run.running = true;
    run.run_id = new_run_id();
    if (!run.at_exit) {
        run.at_exit = true;
        std::atexit(rollback_at_exit);
    }
}

bool dos_journal_running() { return run.running; }

void dos_journal_on_busy(bool (*handler)(int drive)) { run.busy = handler; }

void dos_journal_reset() {
    for (auto& j : run.journals) {
        host_close_quietly(j->fd);
        host_close_quietly(j->keep);
        host_close_quietly(j->root);
    }
    run.journals.clear();
    run.running = false;
    run.left_line.clear();
}

std::string dos_journal_left_line() { return run.left_line; }

int dos_journal_commit(int* drive) {
    if (!run.running) return 0;
    if (run.journals.empty()) {
        run.running = false;
        return 0;
    }
    // Every change on the disk before the record that makes them stand.
    std::vector<dev_t> flushed;
    for (auto& j : run.journals) {
        if (!write_pending(*j)) {
            *drive = j->drive;
            return -1;
        }
        if (std::find(flushed.begin(), flushed.end(), j->dev) != flushed.end()) continue;
        if (host_calls.syncfs(j->fd) != 0) {
            *drive = j->drive;
            return dos_fail_host(errno);
        }
        flushed.push_back(j->dev);
    }
    Journal& master = *run.journals[0];
    add(master, "COMMIT");
    if (!write_pending(master)) {  // not in the journal: the run is undone
        *drive = master.drive;
        return -1;
    }
    // The record is written; whether it is on the disk a failed flush does
    // not say. The installation stands, and the journals stay for the next
    // run, which finishes the commit, or undoes it all where the record
    // never reached the disk: no drive's journal goes before it is there.
    run.running = false;
    if (host_calls.fdatasync(master.fd) != 0) {
        dos_journal_reset();
        return 0;
    }
    // Committed: what is left is clean-up, which the next run finishes when
    // it is cut off. The master goes last, once every other drive is done.
    bool all = true;
    for (std::size_t i = 1; i < run.journals.size(); ++i) {
        Journal& j = *run.journals[i];
        if (journal_file_drop(j.root, j.fd, nullptr)) {
            add(master, "X " + std::to_string(j.index));
            write_pending(master);
        } else {
            all = false;
        }
    }
    if (all) journal_file_drop(master.root, master.fd, nullptr);
    dos_journal_reset();
    return 0;
}

bool dos_journal_changed() { return run.running && !run.journals.empty(); }

int dos_journal_rollback(void (*between_steps)()) {
    if (!run.running) return 0;
    run.running = false;
    bool had = !run.journals.empty();
    bool whole = true;
    std::string left;
    for (std::size_t i = run.journals.size(); i-- > 0;) {
        Journal& j = *run.journals[i];
        j.pending.clear();  // records of changes never made
        if (!journal_file_rollback(j.root, j.fd, between_steps)) {
            whole = false;
            left += std::string(left.empty() ? "" : ", ") + static_cast<char>('A' + j.drive) + ":";
        }
    }
    dos_journal_reset();
    if (had && dos_stdout_is_file()) {
        // A line of its own, also after a message text that ends without one.
        if (!dos_stdout_at_line_start()) dos_stdout_write("\n", 1);
        const char* line = whole ? kRolledBackLine : kLeftLine;
        dos_stdout_write(line, std::strlen(line));
    }
    if (!whole) {
        run.left_line = self_name() + ": the installation could not be undone whole on " + left +
                        " its journal stays there, and the next run finishes undoing it";
        return -1;
    }
    return 0;
}
