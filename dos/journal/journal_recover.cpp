// The start of the next run: the journals a killed run left in the roots
// of the mapped drives, undone, or (had that run written its commit record)
// their clean-up finished; a journal that a running installation holds is
// left alone. The undoing itself is dos_journal_file.cpp's.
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

struct Left {
    int drive;
    int root;
    int fd;
    JournalHeader h;
    std::vector<JournalRecord> records;
    bool committed = false;
    bool handled = false;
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

}  // namespace

std::vector<DosJournalFinding> dos_journal_look() {
    std::vector<DosJournalFinding> findings;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (int d = 0; d < 26; ++d) {
        int root = dos_drive_handle(d);
        struct stat st;
        if (root < 0 || host_calls.fstat(root, &st) != 0) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(st.st_dev, st.st_ino)) != seen.end()) continue;
        seen.emplace_back(st.st_dev, st.st_ino);
        // Opened for reading only; a lock taken for a moment writes nothing.
        int fd = host_calls.openat(root, kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0) continue;
        JournalHeader h;
        std::vector<JournalRecord> records;
        std::string text;
        if (host_calls.flock(fd, LOCK_SH | LOCK_NB) != 0) {
            findings.push_back({DosJournalFinding::BUSY, d, ""});
        } else if (!journal_file_read(fd, &text) || !journal_file_parse(text, &h, &records)) {
            findings.push_back({DosJournalFinding::LEFT, d, "its journal INS_JRNL.$$$ cannot be read"});
        } else {
            bool committed = false;
            for (const JournalRecord& r : records)
                if (!r.f.empty() && r.f[0] == "COMMIT") committed = true;
            findings.push_back({committed ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK, d, ""});
        }
        host_close_quietly(fd);
    }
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
    std::vector<DosJournalFinding> findings;
    std::vector<Left> left;
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> mapped_roots;
    for (int d = 0; d < 26; ++d) {
        int root = dos_drive_handle(d);
        struct stat st;
        if (root < 0 || host_calls.fstat(root, &st) != 0) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(st.st_dev, st.st_ino)) != seen.end()) continue;
        seen.emplace_back(st.st_dev, st.st_ino);
        std::string path;
        if (host_calls.handle_path(root, &path)) mapped_roots.push_back(path);
        remove_stale_temporaries(root);
        int fd = host_calls.openat(root, kJournalName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0) continue;
        if (host_calls.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            findings.push_back({DosJournalFinding::BUSY, d, ""});
            host_close_quietly(fd);
            continue;
        }
        if (!journal_file_still_named(root, fd)) {  // its run just finished with it
            host_close_quietly(fd);
            continue;
        }
        Left l{d, host_calls.dup(root), fd, {}, {}};
        std::string text;
        if (l.root < 0 || !journal_file_read(fd, &text) || !journal_file_parse(text, &l.h, &l.records)) {
            findings.push_back({DosJournalFinding::LEFT, d, "its journal INS_JRNL.$$$ cannot be read"});
            host_close_quietly(l.root);
            host_close_quietly(fd);
            continue;
        }
        for (const JournalRecord& r : l.records)
            if (!r.f.empty() && r.f[0] == "COMMIT") l.committed = true;
        left.push_back(std::move(l));
    }

    auto finish = [&](Left& l, bool commit) {
        l.handled = true;
        bool ok = commit ? journal_file_drop(l.root, l.fd, nullptr) : journal_file_rollback(l.root, l.fd);
        findings.push_back(
            {ok ? (commit ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK) : DosJournalFinding::LEFT,
             l.drive,
             ok ? ""
                : std::string("its journal could not be ") + (commit ? "removed: " : "undone whole: ") +
                      std::strerror(errno)});
        return ok;
    };
    auto mapped = [&](const std::string& path) {
        return std::find(mapped_roots.begin(), mapped_roots.end(), path) != mapped_roots.end();
    };

    // A master decides for its run: committed, its other drives' journals
    // go; else all of them are undone.
    for (Left& m : left) {
        if (!m.h.master) continue;
        std::vector<Left*> children;
        for (Left& c : left)
            if (!c.h.master && c.h.run_id == m.h.run_id) children.push_back(&c);
        if (!m.committed) {
            for (Left* c : children) finish(*c, false);
            finish(m, false);
            continue;
        }
        // Each drive the master names is finished, found, or known gone.
        std::unordered_set<std::string> done;
        std::vector<std::pair<std::string, std::string>> named;  // index, root path
        for (const JournalRecord& r : m.records) {
            std::string path;
            if (r.f.size() >= 3 && r.f[0] == "C" && journal_file_unfield(r.f[2], &path))
                named.emplace_back(r.f[1], path);
            if (r.f.size() >= 2 && r.f[0] == "X") done.insert(r.f[1]);
        }
        bool all = true;
        std::string missing;
        for (const auto& [index, path] : named) {
            if (done.count(index)) continue;
            Left* child = nullptr;
            for (Left* c : children)
                if (!c->handled) {
                    std::string p;
                    if (host_calls.handle_path(c->root, &p) && p == path) child = c;
                }
            if (child) {
                if (!finish(*child, true)) all = false;
            } else if (!mapped(path)) {
                all = false;
                missing = path;
            }
        }
        for (Left* c : children)
            if (!c->handled) finish(*c, true);
        if (all) {
            finish(m, true);
        } else {
            m.handled = true;
            findings.push_back({DosJournalFinding::LEFT, m.drive,
                                missing.empty() ? "its commit could not be finished on every drive"
                                                : "the installation it commits also changed " + missing +
                                                      ", which no drive of this run maps"});
        }
    }
    // A drive's journal without its master: the master was undone and
    // removed (a committed master goes only after all others), unless the
    // master's drive is just not mapped this time.
    for (Left& c : left) {
        if (c.handled) continue;
        if (mapped(c.h.master_root)) {
            finish(c, false);
        } else {
            c.handled = true;
            findings.push_back(
                {DosJournalFinding::LEFT, c.drive,
                 "the rest of its installation is on " + c.h.master_root + ", which no drive of this run maps"});
        }
    }
    for (Left& l : left) {
        host_close_quietly(l.fd);
        host_close_quietly(l.root);
    }
    return findings;
}
