// The start of the next run: the journals a killed run left in the roots
// of the mapped drives, undone, or (had that run written its commit record)
// their clean-up finished; a journal that a running installation holds is
// left alone. Three steps: the look at every drive's root (shared with the
// dry run's look, which changes nothing), the decision of what becomes of
// each journal found (a master decides for its run's other drives), and
// carrying it out, whose undoing is journal_undo.cpp's. A journal is read
// and checked whole before any of it acts (journal_file_parse): one that
// breaks a rule, that this host did not seal, that another user owns or
// that is no file is refused, and its drive left as it is; one whose
// header names another host is that host's, and holds the drive as a
// running installation does (whether it still holds it is
// journal_held.cpp's).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "dos/journal/journal_undo.h"
#include "host/host_calls.h"
#include "host/host_files.h"

namespace {

// ---- The look ----------------------------------------------------------------------

// What a drive's root holds of a journal.
struct Found {
    enum State {
        BUSY,        // a running installation holds it
        OTHER_HOST,  // another host's journal (h.host): that host's to undo
        REFUSED,     // not acted on: `reason` says why
        HEADERLESS,  // empty, or no header: nothing was recorded in it
        KEEP_ONLY,   // no journal, but a keep folder
        READ,        // read and checked
    } state = READ;
    int drive = -1;
    int root = -1;  // the journal's own handle on the drive's root (recovery only)
    int fd = -1;
    std::string reason;
    bool keep_has_entries = false;
    JournalHeader h;
    std::vector<JournalRecord> records;
    bool committed = false;
    bool handled = false;  // decided on
};

// Stale journals of runs killed while they made them: unnamed yet, so
// nothing was changed under them.
void remove_stale_temporaries(int root) {
    std::vector<std::string> names;
    if (host_calls.list_dir_at(root, &names, nullptr) != 0) return;
    for (const std::string& n : names) {
        if (n == kJournalName || n.compare(0, std::strlen(kJournalPrefix), kJournalPrefix) != 0) continue;
        int fd = host_calls.openat(root, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0) continue;
        struct stat st;
        if (host_calls.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0)
            host_calls.unlinkat(root, n.c_str(), 0);
        host_close_quietly(fd);
    }
}

// What an entry that should be a file (or a folder) is instead.
const char* kind_text(mode_t mode) {
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISREG(mode)) return "a file";
    return "a device";
}

// The keep folder beside a journal: "" when it is a folder or none is
// there, else why it is refused; *entries whether it holds anything.
std::string look_at_keep(int root, bool* there, bool* entries) {
    struct stat st;
    *there = *entries = false;
    if (host_calls.fstatat(root, kKeepName, &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
    if (!S_ISDIR(st.st_mode))
        return std::string("its keep folder ") + kKeepName + " is " + kind_text(st.st_mode) + ", not a folder";
    *there = true;
    int keep = host_calls.openat(root, kKeepName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    std::vector<std::string> names;
    *entries = keep < 0 || host_calls.list_dir_at(keep, &names, nullptr) != 0 || !names.empty();
    host_close_quietly(keep);
    return "";
}

// A journal's owner is accepted: the running user, root, or the owner of
// the drive's root folder (on a share, the owner it gives its files).
bool owner_accepted(int root, int fd) {
    struct stat j, r;
    if (host_calls.fstat(fd, &j) != 0 || host_calls.fstat(root, &r) != 0) return false;
    return j.st_uid == host_running_user() || j.st_uid == 0 || j.st_uid == r.st_uid;
}

// Reads and checks the journal open as f->fd. Its first line is judged
// first: a file planted under the journal's name, of whatever size the
// share allows, is read whole only once this host's seal of its header
// holds.
void read_journal(int root, Found* f) {
    std::string text, why;
    bool foreign = false;
    bool read = journal_file_read_head(f->fd, &text);
    JournalReading reading = JOURNAL_REFUSED;
    if (read) {
        std::size_t end = text.find('\n');
        // No line end within the head: no header this installer writes.
        std::string first = end == std::string::npos ? text : text.substr(0, end + 1);
        reading = journal_file_parse(first, &f->h, &f->records, &why, &foreign);
        if (reading == JOURNAL_READ) {
            read = journal_file_read(f->fd, &text);
            if (read) reading = journal_file_parse(text, &f->h, &f->records, &why, &foreign);
        }
    }
    if (!read) {
        f->state = Found::REFUSED;
        f->reason = std::string("its journal ") + kJournalName + " cannot be read: " + std::strerror(errno);
        return;
    }
    if (reading == JOURNAL_HEADERLESS) {
        f->state = Found::HEADERLESS;
        f->reason = text.empty() ? "an empty journal" : "a journal without a header";
        return;
    }
    if (!owner_accepted(root, f->fd)) {
        struct stat st {};
        host_calls.fstat(f->fd, &st);
        f->state = Found::REFUSED;
        f->reason = std::string("its journal ") + kJournalName + " belongs to user " + std::to_string(st.st_uid) +
                    ", who is neither this user, root nor the owner of the drive";
        return;
    }
    if (reading == JOURNAL_OTHER_HOST) {
        f->state = Found::OTHER_HOST;
        return;
    }
    if (reading == JOURNAL_REFUSED) {
        f->state = Found::REFUSED;
        f->reason = std::string("its journal ") + kJournalName + ", " + why +
                    (foreign ? "; another host, or an installer before this one, wrote it: that host, or a person, "
                               "must deal with it"
                             : "");
        return;
    }
    f->state = Found::READ;
    for (const JournalRecord& r : f->records)
        if (r.f[0] == "COMMIT") f->committed = true;
}

// What one drive's root holds, opened (and locked when `recovering`).
// False when it holds neither a journal nor a keep folder.
bool look_at_root(int root, bool recovering, Found* f) {
    bool keep_there = false;
    std::string keep_fault = look_at_keep(root, &keep_there, &f->keep_has_entries);
    struct stat st;
    if (host_calls.fstatat(root, kJournalName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!keep_there && keep_fault.empty()) return false;
        f->state = keep_fault.empty() ? Found::KEEP_ONLY : Found::REFUSED;
        f->reason = keep_fault.empty() ? "a keep folder without its journal" : keep_fault;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        f->state = Found::REFUSED;
        f->reason = std::string("its journal ") + kJournalName + " is " + kind_text(st.st_mode) + ", not a journal";
        return true;
    }
    f->fd = host_calls.openat(root, kJournalName, (recovering ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (f->fd < 0) {
        f->state = Found::REFUSED;
        f->reason = std::string("its journal ") + kJournalName + " cannot be opened: " + std::strerror(errno);
        return true;
    }
    if (host_calls.flock(f->fd, (recovering ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        f->state = Found::BUSY;
        return true;
    }
    if (recovering && !journal_file_still_named(root, f->fd)) return false;  // its run just finished with it
    if (!keep_fault.empty()) {
        f->state = Found::REFUSED;
        f->reason = keep_fault;
        return true;
    }
    read_journal(root, f);
    return true;
}

// The journal in each mapped drive's root (a folder mapped as several
// drives once). `recovering`: the journals are opened to be undone and
// locked for it, stale temporaries go, and the mapped roots' host paths
// are gathered into *mapped; else they are only read, under a lock taken
// for a moment, and nothing changes.
std::vector<Found> look_at_drives(bool recovering, std::vector<std::string>* mapped) {
    std::vector<Found> found;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (int d = 0; d < 26; ++d) {
        int root = dos_drive_handle(d);
        struct stat st;
        if (root < 0 || host_calls.fstat(root, &st) != 0) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(st.st_dev, st.st_ino)) != seen.end()) continue;
        seen.emplace_back(st.st_dev, st.st_ino);
        if (recovering) {
            std::string path;
            if (host_calls.handle_path(root, &path)) mapped->push_back(path);
            remove_stale_temporaries(root);
        }
        Found f;
        f.drive = d;
        if (!look_at_root(root, recovering, &f)) {
            host_close_quietly(f.fd);
            continue;
        }
        if (recovering && (f.root = host_calls.dup(root)) < 0) {
            f.state = Found::REFUSED;
            f.reason = std::strerror(errno);
        }
        found.push_back(std::move(f));
    }
    return found;
}

void close_found(std::vector<Found>& found) {
    for (Found& f : found) {
        host_close_quietly(f.fd);
        host_close_quietly(f.root);
    }
}

// ---- The decision ----------------------------------------------------------------------

// What becomes of one journal, in the order they are carried out.
struct Decision {
    enum What { ROLL_BACK, FINISH_COMMIT, CLEAR, LEAVE } what;  // CLEAR: no records to undo
    Found* journal;
    std::string reason;              // for LEAVE
    std::vector<std::size_t> after;  // decisions that must succeed first (a master's other drives)
};

// A committed master: each drive it names is finished, found, or known
// gone; its own journal goes last, once every other drive is done.
void decide_committed(Found& m, const std::vector<Found*>& children, const std::vector<std::string>& mapped,
                      std::vector<Decision>* out) {
    std::unordered_set<std::string> done;
    std::vector<std::pair<std::string, std::string>> named;  // index, root path
    for (const JournalRecord& r : m.records) {
        std::string path;
        if (r.f[0] == "C" && journal_file_unfield(r.f[2], &path)) named.emplace_back(r.f[1], path);
        if (r.f[0] == "X") done.insert(r.f[1]);
    }
    std::vector<std::size_t> first;
    std::string missing;
    for (const auto& [index, path] : named) {
        if (done.count(index)) continue;
        Found* child = nullptr;
        for (Found* c : children)
            if (!c->handled) {
                std::string p;
                if (host_calls.handle_path(c->root, &p) && p == path) child = c;
            }
        if (child) {
            child->handled = true;
            first.push_back(out->size());
            out->push_back({Decision::FINISH_COMMIT, child, "", {}});
        } else if (std::find(mapped.begin(), mapped.end(), path) == mapped.end()) {
            missing = path;
        }
    }
    for (Found* c : children)
        if (!c->handled) {
            c->handled = true;
            out->push_back({Decision::FINISH_COMMIT, c, "", {}});
        }
    m.handled = true;
    if (missing.empty())
        out->push_back({Decision::FINISH_COMMIT, &m, "", first});
    else
        out->push_back({Decision::LEAVE, &m,
                        "the installation it commits also changed " + missing + ", which no drive of this run maps",
                        {}});
}

// A master decides for its run: committed, its other drives' journals go;
// else all of them are undone. A drive's journal without its master: the
// master was undone and removed (a committed master goes only after all
// others), unless the master's drive is just not mapped this time.
std::vector<Decision> decide(std::vector<Found>& found, const std::vector<std::string>& mapped) {
    std::vector<Decision> out;
    for (Found& f : found) {
        if (f.state == Found::READ) continue;
        f.handled = true;
        bool leave = f.state == Found::BUSY || f.state == Found::OTHER_HOST || f.state == Found::REFUSED;
        out.push_back({leave ? Decision::LEAVE : Decision::CLEAR, &f, f.reason, {}});
    }
    for (Found& m : found) {
        if (m.handled || !m.h.master) continue;
        std::vector<Found*> children;
        for (Found& c : found)
            if (!c.handled && !c.h.master && c.h.run_id == m.h.run_id) children.push_back(&c);
        if (m.committed) {
            decide_committed(m, children, mapped, &out);
            continue;
        }
        for (Found* c : children) {
            c->handled = true;
            out.push_back({Decision::ROLL_BACK, c, "", {}});
        }
        m.handled = true;
        out.push_back({Decision::ROLL_BACK, &m, "", {}});
    }
    for (Found& c : found) {
        if (c.handled) continue;
        c.handled = true;
        if (std::find(mapped.begin(), mapped.end(), c.h.master_root) != mapped.end())
            out.push_back({Decision::ROLL_BACK, &c, "", {}});
        else
            out.push_back({Decision::LEAVE, &c,
                           "the rest of its installation is on " + c.h.master_root + ", which no drive of this run maps",
                           {}});
    }
    return out;
}

// ---- Carrying it out ----------------------------------------------------------------------

// The keep folder's entries, for a folder set aside without any record.
std::vector<std::string> entries_of(int root, const std::string& name) {
    std::vector<std::string> names;
    int dir = host_calls.openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (dir >= 0) host_calls.list_dir_at(dir, &names, nullptr);
    host_close_quietly(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A journal without records (or a keep folder without a journal): what is
// in the keep folder is set aside, the journal removed.
DosJournalFinding clear(Found& f) {
    DosJournalFinding out{DosJournalFinding::EMPTY, f.drive, f.reason, "", {}, ""};
    if (f.keep_has_entries) {
        out.what = DosJournalFinding::SET_ASIDE;
        out.set_aside = journal_file_set_aside_keep(f.root);
        if (out.set_aside.empty())
            return {DosJournalFinding::LEFT, f.drive,
                    std::string("its keep folder could not be set aside: ") + std::strerror(errno), "", {}, ""};
        out.unnamed = entries_of(f.root, out.set_aside);
    } else if (host_calls.unlinkat(f.root, kKeepName, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return {DosJournalFinding::LEFT, f.drive,
                std::string("its empty keep folder cannot be removed: ") + std::strerror(errno), "", {}, ""};
    }
    if (f.fd >= 0 && journal_file_still_named(f.root, f.fd) && host_calls.unlinkat(f.root, kJournalName, 0) != 0 &&
        errno != ENOENT)
        return {DosJournalFinding::LEFT, f.drive,
                std::string("its empty journal cannot be removed: ") + std::strerror(errno), "", {}, ""};
    return out;
}

DosJournalFinding roll_back(Found& f) {
    JournalUndone u = journal_file_undo(f.root, f.fd, f.h, f.records);
    if (u.whole) return {DosJournalFinding::ROLLED_BACK, f.drive, "", "", {}, ""};
    if (!u.set_aside.empty()) return {DosJournalFinding::SET_ASIDE, f.drive, u.why, u.set_aside, u.unnamed, ""};
    return {DosJournalFinding::LEFT, f.drive, "its journal could not be undone whole: " + u.why, "", {}, ""};
}

std::vector<DosJournalFinding> carry_out(const std::vector<Decision>& decisions) {
    std::vector<DosJournalFinding> findings;
    std::vector<bool> succeeded(decisions.size(), false);
    for (std::size_t i = 0; i < decisions.size(); ++i) {
        const Decision& d = decisions[i];
        Found& f = *d.journal;
        DosJournalFinding out{DosJournalFinding::LEFT, f.drive, d.reason, "", {}, ""};
        if (d.what == Decision::LEAVE) {
            if (f.state == Found::BUSY || f.state == Found::OTHER_HOST) out.what = DosJournalFinding::BUSY;
            if (f.state == Found::OTHER_HOST) out.host = f.h.host;
            if (f.state == Found::REFUSED) out.what = DosJournalFinding::REFUSED;
        } else if (d.what == Decision::CLEAR) {
            out = clear(f);
        } else if (!std::all_of(d.after.begin(), d.after.end(), [&](std::size_t k) { return succeeded[k]; })) {
            out.reason = "its commit could not be finished on every drive";
        } else if (d.what == Decision::ROLL_BACK) {
            out = roll_back(f);
        } else if (journal_file_drop(f.root, f.fd, nullptr)) {
            out.what = DosJournalFinding::COMMITTED;
        } else {
            out.reason = std::string("its journal could not be removed: ") + std::strerror(errno);
        }
        succeeded[i] = out.what == DosJournalFinding::ROLLED_BACK || out.what == DosJournalFinding::COMMITTED;
        findings.push_back(out);
    }
    return findings;
}

}  // namespace

std::vector<DosJournalFinding> dos_journal_look() {
    std::vector<Found> found = look_at_drives(false, nullptr);
    std::vector<DosJournalFinding> findings;
    for (const Found& f : found) {
        DosJournalFinding::What what = DosJournalFinding::ROLLED_BACK;
        switch (f.state) {
        case Found::BUSY:
        case Found::OTHER_HOST: what = DosJournalFinding::BUSY; break;
        case Found::REFUSED: what = DosJournalFinding::REFUSED; break;
        case Found::HEADERLESS: what = f.keep_has_entries ? DosJournalFinding::SET_ASIDE : DosJournalFinding::EMPTY; break;
        case Found::KEEP_ONLY: what = DosJournalFinding::SET_ASIDE; break;
        case Found::READ: what = f.committed ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK; break;
        }
        findings.push_back({what, f.drive, f.reason, "", {}, f.state == Found::OTHER_HOST ? f.h.host : ""});
    }
    close_found(found);
    return findings;
}

std::vector<DosJournalFinding> dos_journal_recover() {
    std::vector<std::string> mapped;
    std::vector<Found> found = look_at_drives(true, &mapped);
    std::vector<DosJournalFinding> findings = carry_out(decide(found, mapped));
    close_found(found);
    return findings;
}
