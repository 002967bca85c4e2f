// The start of the next run: the journals a killed run left in the roots
// of the mapped drives, undone, or (had that run written its commit record)
// their clean-up finished; a journal that a running installation holds is
// left alone. Three steps: the look at every drive's root (shared with the
// dry run's look, which changes nothing), the decision of what becomes of
// each journal found (a master decides for its run's other drives), and
// the undoing, which is journal_file.cpp's.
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
#include "host/host_calls.h"

namespace {

// ---- The look ----------------------------------------------------------------------

// A journal found in a drive's root.
struct Found {
    int drive = -1;
    int root = -1;  // the journal's own handle on the drive's root (recovery only)
    int fd = -1;
    bool busy = false;      // a running installation holds it
    bool readable = false;  // its header and records were read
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

void read_journal(Found* f) {
    std::string text;
    f->readable = journal_file_read(f->fd, &text) && journal_file_parse(text, &f->h, &f->records);
    for (const JournalRecord& r : f->records)
        if (!r.f.empty() && r.f[0] == "COMMIT") f->committed = true;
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
        f.fd = host_calls.openat(root, kJournalName,
                                 (recovering ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (f.fd < 0) continue;
        if (host_calls.flock(f.fd, (recovering ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            f.busy = true;
        } else if (recovering && !journal_file_still_named(root, f.fd)) {  // its run just finished with it
            host_close_quietly(f.fd);
            continue;
        } else if (!recovering || (f.root = host_calls.dup(root)) >= 0) {
            read_journal(&f);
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

constexpr const char kUnreadable[] = "its journal INS_JRNL.$$$ cannot be read";

// ---- The decision ----------------------------------------------------------------------

// What becomes of one journal, in the order they are carried out.
struct Decision {
    enum What { ROLL_BACK, FINISH_COMMIT, LEAVE } what;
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
        if (r.f.size() >= 3 && r.f[0] == "C" && journal_file_unfield(r.f[2], &path)) named.emplace_back(r.f[1], path);
        if (r.f.size() >= 2 && r.f[0] == "X") done.insert(r.f[1]);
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
        if (f.busy || !f.readable) f.handled = true;
        if (f.busy) out.push_back({Decision::LEAVE, &f, "", {}});
        if (!f.busy && !f.readable) out.push_back({Decision::LEAVE, &f, kUnreadable, {}});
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

// ---- The undoing ------------------------------------------------------------------------

std::vector<DosJournalFinding> carry_out(const std::vector<Decision>& decisions) {
    std::vector<DosJournalFinding> findings;
    std::vector<bool> succeeded(decisions.size(), false);
    for (std::size_t i = 0; i < decisions.size(); ++i) {
        const Decision& d = decisions[i];
        Found& f = *d.journal;
        if (d.what == Decision::LEAVE) {
            findings.push_back({f.busy ? DosJournalFinding::BUSY : DosJournalFinding::LEFT, f.drive, d.reason});
            continue;
        }
        bool commit = d.what == Decision::FINISH_COMMIT;
        if (!std::all_of(d.after.begin(), d.after.end(), [&](std::size_t k) { return succeeded[k]; })) {
            findings.push_back({DosJournalFinding::LEFT, f.drive, "its commit could not be finished on every drive"});
            continue;
        }
        bool ok = commit ? journal_file_drop(f.root, f.fd, nullptr) : journal_file_rollback(f.root, f.fd);
        succeeded[i] = ok;
        findings.push_back(
            {ok ? (commit ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK) : DosJournalFinding::LEFT,
             f.drive,
             ok ? ""
                : std::string("its journal could not be ") + (commit ? "removed: " : "undone whole: ") +
                      std::strerror(errno)});
    }
    return findings;
}

}  // namespace

std::vector<DosJournalFinding> dos_journal_look() {
    std::vector<Found> found = look_at_drives(false, nullptr);
    std::vector<DosJournalFinding> findings;
    for (const Found& f : found) {
        if (f.busy)
            findings.push_back({DosJournalFinding::BUSY, f.drive, ""});
        else if (!f.readable)
            findings.push_back({DosJournalFinding::LEFT, f.drive, kUnreadable});
        else
            findings.push_back({f.committed ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK, f.drive, ""});
    }
    close_found(found);
    return findings;
}

bool dos_journal_held(int drive) {
    int root = dos_drive_handle(drive);
    if (root < 0) return false;
    int fd = host_calls.openat(root, kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool held = host_calls.flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    host_close_quietly(fd);
    return held;
}

std::vector<DosJournalFinding> dos_journal_recover() {
    std::vector<std::string> mapped;
    std::vector<Found> found = look_at_drives(true, &mapped);
    std::vector<DosJournalFinding> findings = carry_out(decide(found, mapped));
    close_found(found);
    return findings;
}
