// journal_note, the one place where the DOS layer's changes are recorded:
// each change described by its walks becomes its records, the old file it
// would destroy is kept (moved or linked into the keep directory, or
// copied), and the journal is flushed once for the lot where a power cut
// could otherwise lose old data. Also the journal's names, kept from DOS.
// The run and its ends are journal.cpp's; a drive's journal is made by
// journal_open.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "dos/journal/journal_run.h"
#include "host/host_calls.h"

namespace {

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }
std::string own_rel(const DosWalk& w) { return join(w.dir_rel, w.leaf); }

// The times of a directory whose entries are about to change, once per
// directory the run did not make. The root's are in the journal's header.
void note_directory_times(DriveJournal& j, const std::string& dir_rel) {
    if (dir_rel.empty() || j.timed.count(dir_rel) || journal_owned(j, dir_rel)) return;
    int fd = dos_open_beneath(j.root, dir_rel, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && host_calls.fstat(fd, &st) == 0)
        journal_add(j, "T " + journal_file_field(dir_rel) + " " + journal_file_time(st.st_atim) + " " +
                           journal_file_time(st.st_mtim));
    host_close_quietly(fd);
    j.timed.insert(dir_rel);
}

// What a change asks of the journal once its records are written.
enum Move { MOVE_NONE, MOVE_INTO_KEEP, LINK_INTO_KEEP };

struct Planned {
    DriveJournal* j = nullptr;
    Move move = MOVE_NONE;
    std::string keep_name;
    bool flush_after = false;  // the keep or the record must be on disk before the change
};

// The mode and DOS attributes an entry has now; false with dos_errno.
bool record_attributes(DriveJournal& j, const DosWalk& e) {
    int fd = dos_walk_open(e, O_RDONLY | O_NONBLOCK | (S_ISDIR(e.st.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0) return journal_failed_host(errno);
    struct stat st;
    bool ok = host_calls.fstat(fd, &st) == 0;
    if (ok)
        journal_add(j, "A " + journal_file_field(e.rel) + " " + journal_file_mode(st.st_mode) + " " +
                           journal_file_attr(fd));
    int saved = errno;
    host_close_quietly(fd);
    return ok || journal_failed_host(saved);
}

// A name that will be kept: its K record, the path marked as kept.
std::string keep_record(DriveJournal& j, const std::string& rel) {
    std::string name = std::to_string(j.next_keep++);
    journal_add(j, "K " + name + " " + journal_file_field(rel));
    j.paths[rel] = JOURNAL_KEPT;
    return name;
}

// The identity of the object open as `fd` for its I record: device,
// inode, kind and (where the file system keeps one) birth time. False
// when it cannot be read.
bool identity_text(int fd, std::string* out) {
    struct stat st;
    struct timespec birth {};
    bool has_birth = false;
    if (fd < 0 || host_calls.identity(fd, &st, &birth, &has_birth) != 0) return false;
    *out = std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + (S_ISDIR(st.st_mode) ? " d " : " f ") +
           (has_birth ? journal_file_time(birth) : std::string("-"));
    return true;
}

// A new name: its F or M record, on the disk before the entry is made (a
// power cut must not keep an entry whose record it lost). Inside a
// directory the run made nothing is recorded, and a record that stands
// for a name nothing was made at yet stands for this one too.
bool record_make(DriveJournal& j, const DosChange& c, Planned* p) {
    const DosWalk& e = *c.entry;
    std::string rel = own_rel(e);
    if (journal_made_below(j, rel)) return true;
    auto it = j.paths.find(rel);
    if (it != j.paths.end() && it->second == JOURNAL_ARMED) return true;
    note_directory_times(j, e.dir_rel);
    journal_add(j, (c.kind == DOS_CHANGE_MAKE_DIR ? "M " : "F ") + journal_file_field(rel));
    j.paths[rel] = JOURNAL_ARMED;
    p->flush_after = true;
    return true;
}

// A file written in place or truncated: a copy of it is kept first.
bool record_write(DriveJournal& j, const DosWalk& e, Planned* p) {
    std::string rel = e.rel;  // a link's file, which the writes change
    if (journal_owned(j, rel)) return true;
    // Putting the kept file back is a rename into its directory.
    std::size_t cut = rel.rfind('/');
    note_directory_times(j, cut == std::string::npos ? "" : rel.substr(0, cut));
    if (!journal_make_keep(j)) return false;
    std::string name = std::to_string(j.next_keep++);
    journal_add(j, "K " + name + " " + journal_file_field(rel));
    // No keep file without its record on the disk.
    if (!journal_flush(j)) return false;
    int src = dos_walk_open(e, O_RDONLY | O_NONBLOCK);
    if (src < 0) return journal_failed_host(errno);
    bool ok = journal_copy_to_keep(j, src, name);
    host_close_quietly(src);
    if (!ok) return false;
    j.paths[rel] = JOURNAL_KEPT;
    p->flush_after = true;
    return true;
}

bool record_remove_file(DriveJournal& j, const DosWalk& e, Planned* p) {
    std::string rel = own_rel(e);
    if (journal_owned(j, rel)) return true;
    note_directory_times(j, e.dir_rel);
    if (!journal_make_keep(j)) return false;
    p->keep_name = keep_record(j, rel);
    p->move = MOVE_INTO_KEEP;
    return true;
}

bool record_remove_dir(DriveJournal& j, const DosWalk& e, Planned* p) {
    std::string rel = own_rel(e);
    if (journal_owned(j, rel)) return true;
    note_directory_times(j, e.dir_rel);
    int fd = dos_walk_open(e, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || host_calls.fstat(fd, &st) != 0) {
        int saved = errno;
        host_close_quietly(fd);
        return journal_failed_host(saved);
    }
    journal_add(j, "D " + journal_file_field(rel) + " " + journal_file_mode(st.st_mode) + " " +
                       journal_file_attr(fd) + " " + journal_file_time(st.st_atim) + " " +
                       journal_file_time(st.st_mtim));
    host_close_quietly(fd);
    p->flush_after = true;
    return true;
}

bool record_rename(DriveJournal& j, const DosChange& c, Planned* p) {
    const DosWalk& e = *c.entry;
    const DosWalk& t = *c.to;
    std::string from = own_rel(e), to = own_rel(t);
    note_directory_times(j, e.dir_rel);
    note_directory_times(j, t.dir_rel);
    if (c.kind == DOS_CHANGE_REPLACE && t.exists && !journal_owned(j, to)) {
        if (!journal_make_keep(j)) return false;
        p->keep_name = keep_record(j, to);
        p->move = LINK_INTO_KEEP;
        p->flush_after = true;
    }
    if (journal_owned(j, from)) {
        // This run's own entry under a new name: the new name is made, and
        // what it holds is known already. An old file kept from there is
        // put back over a file of the run's by its own record.
        bool dir = S_ISDIR(e.st.st_mode) && !e.link;
        auto at = j.paths.find(to);
        bool kept = at != j.paths.end() && at->second == JOURNAL_KEPT && !dir;
        if (!journal_made_below(j, to) && !kept) {
            std::string identity;
            int fd = dos_walk_open(e, O_PATH | O_NOFOLLOW);
            bool known = identity_text(fd, &identity);
            host_close_quietly(fd);
            if (at != j.paths.end() && at->second == JOURNAL_ARMED) {
                // Its record stands on the disk already (journaled ahead):
                // what is made there is known, as after a create.
                if (known) journal_add_made(j, "I " + journal_file_field(to) + " " + identity);
            } else {
                journal_add(j, (dir ? "M " : "F ") + journal_file_field(to));
                if (known) journal_add(j, "I " + journal_file_field(to) + " " + identity);
                p->flush_after = true;
            }
            j.paths[to] = JOURNAL_MADE;
        }
    } else {
        // An old file put over another takes that one's mode first.
        if (c.kind == DOS_CHANGE_REPLACE && t.exists && !record_attributes(j, e)) return false;
        journal_add(j, "R " + journal_file_field(from) + " " + journal_file_field(to));
        p->flush_after = true;
    }
    return true;
}

// Records one change; false with dos_errno.
bool record(DosChange& c, Planned* p) {
    const DosWalk& e = *c.entry;
    DriveJournal* j = journal_for(e.drive);
    if (!j) return false;
    p->j = j;
    switch (c.kind) {
    case DOS_CHANGE_MAKE_FILE:
    case DOS_CHANGE_MAKE_DIR: return record_make(*j, c, p);
    case DOS_CHANGE_WRITE: return record_write(*j, e, p);
    case DOS_CHANGE_REMOVE_FILE: return record_remove_file(*j, e, p);
    case DOS_CHANGE_REMOVE_DIR: return record_remove_dir(*j, e, p);
    case DOS_CHANGE_RENAME:
    case DOS_CHANGE_REPLACE: return record_rename(*j, c, p);
    case DOS_CHANGE_ATTRIBUTES:
        if (journal_owned(*j, e.rel)) return true;
        if (!record_attributes(*j, e)) return false;
        p->flush_after = true;
        return true;
    }
    return true;
}

// A file kept where the keep directory cannot take its name (another file
// system below the root, a drive without hard links): a copy instead.
bool keep_by_copy(DriveJournal& j, const DosWalk& w, const std::string& name) {
    int src = dos_walk_open(w, O_RDONLY | O_NONBLOCK);
    if (src < 0) return journal_failed_host(errno);
    bool ok = journal_copy_to_keep(j, src, name);
    host_close_quietly(src);
    return ok;
}

// The old file of a planned move goes into the keep directory (moved, or
// linked for a file a replace puts another over); a copy where the drive
// allows neither. Its record is on the disk already. False with dos_errno.
bool keep_old(const DosChange& c, Planned& p, DosJournalAnswer* answer) {
    const DosWalk& w = p.move == LINK_INTO_KEEP ? *c.to : *c.entry;
    int moved = p.move == MOVE_INTO_KEEP
                    ? host_calls.renameat2(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), RENAME_NOREPLACE)
                    : host_calls.linkat(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), 0);
    if (moved != 0 && errno == EINVAL && p.move == MOVE_INTO_KEEP)  // no RENAME_NOREPLACE here; the name is new
        moved = host_calls.renameat2(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), 0);
    if (moved == 0) {
        p.j->keep_dirty = true;
        if (p.move == MOVE_INTO_KEEP) *answer = DOS_JOURNAL_DONE;
        return true;
    }
    if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == EINVAL) {
        // The old file stays where it is until the caller's change: a copy is kept.
        if (!keep_by_copy(*p.j, w, p.keep_name)) return false;
        p.flush_after = true;
        return true;
    }
    return journal_failed_host(errno);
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
    return starts(kJournalPrefix) || starts(kKeepPrefix) ||
           (host_name.size() == sizeof kReceiptName - 1 && starts(kReceiptName));
}

void journal_made(const DosWalk& entry, int fd) {
    if (!journal_run.running) return;
    DriveJournal* j = journal_of_drive(entry.drive);
    if (!j || j->broken) return;
    std::string rel = own_rel(entry);
    auto it = j->paths.find(rel);
    if (it == j->paths.end() || it->second != JOURNAL_ARMED) return;  // inside a directory the run made
    it->second = JOURNAL_MADE;
    int own = fd >= 0 ? fd : host_calls.openat(entry.dir_fd, entry.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    std::string identity;
    bool known = identity_text(own, &identity);
    if (own != fd) host_close_quietly(own);
    // Written now (a kill keeps it), flushed with the next change's
    // records: a power cut before then leaves the F or M record alone,
    // which stands for what it finds of its kind.
    if (!known) return;
    int saved = dos_errno;
    journal_add_made(*j, "I " + journal_file_field(rel) + " " + identity);
    // Only the made records: the pending ones wait for their change's
    // journal_note.
    std::vector<std::string> pending;
    pending.swap(j->pending);
    journal_write_pending(*j);
    pending.swap(j->pending);
    dos_errno = saved;
}

int journal_note(DosChange* changes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) changes[i].answer = DOS_JOURNAL_GO;
    if (!journal_run.running) return 0;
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
    // The records reach the journal before any change they protect.
    int saved = dos_errno;
    for (auto& j : journal_run.journals)
        if (!journal_write_pending(*j)) {
            for (std::size_t i = 0; i < recorded; ++i) changes[i].answer = DOS_JOURNAL_FAILED;
            return -1;
        }
    // No keep entry without its record on the disk; and a move into the
    // keep directory destroys the old name. One flush for all of them.
    for (std::size_t i = 0; i < recorded; ++i) {
        if (plan[i].move == MOVE_NONE || journal_flush(*plan[i].j)) continue;
        for (std::size_t k = 0; k < recorded; ++k)
            if (plan[k].j == plan[i].j) changes[k].answer = DOS_JOURNAL_FAILED;
        result = -1;
    }
    for (std::size_t i = 0; i < recorded; ++i) {
        if (plan[i].move == MOVE_NONE || changes[i].answer != DOS_JOURNAL_GO) continue;
        if (keep_old(changes[i], plan[i], &changes[i].answer)) continue;
        changes[i].answer = DOS_JOURNAL_FAILED;
        result = -1;
    }
    for (std::size_t i = 0; i < recorded; ++i) {
        if (!plan[i].flush_after || changes[i].answer != DOS_JOURNAL_GO) continue;
        if (!journal_flush(*plan[i].j)) {
            for (std::size_t k = 0; k < recorded; ++k)
                if (plan[k].j == plan[i].j && changes[k].answer == DOS_JOURNAL_GO)
                    changes[k].answer = DOS_JOURNAL_FAILED;
            result = -1;
        }
    }
    if (result != 0 && dos_errno == DOS_EZERO) dos_errno = saved;
    return result;
}
