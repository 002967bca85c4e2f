// The run's journal: how a run starts journaling, commits or rolls back,
// over the journals of every drive it changed. The write routines
// (dos_files.cpp, dos_drives.cpp, dos_attr.cpp, dos_replace.cpp, the
// extractor) only describe their changes to journal_note
// (journal_note.cpp); a drive's journal is made by journal_open.cpp, old
// files are kept by journal_keep.cpp; the file and its records are
// journal_file.cpp's, what the next run does with a journal a killed run
// left is journal_recover.cpp's.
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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos_internal.h"
#include "dos/journal/journal_file.h"
#include "dos/journal/journal_run.h"
#include "dos/journal/journal_undo.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/self_name.h"

JournalRun journal_run;

namespace {

constexpr const char kRolledBackLine[] = "Installation rolled back: the drives are as they were before it\n";
constexpr const char kLeftLine[] = "Installation not rolled back whole: the next run finishes it\n";

JournalRun& run = journal_run;

std::string new_run_id() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    unsigned long long ns =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    char id[40];
    std::snprintf(id, sizeof id, "%llx-%x", ns, static_cast<unsigned>(getpid()));
    return id;
}

void rollback_at_exit() {
    if (!run.running) return;
    if (dos_journal_rollback() != 0) host_error_line(dos_journal_left_line());
}

}  // namespace

bool journal_failed_host(int host_errno) {
    dos_fail_host(host_errno);
    return false;
}
bool journal_failed_dos(int dos_error) {
    dos_fail(dos_error);
    return false;
}

bool journal_made_below(const DriveJournal& j, const std::string& rel) {
    for (std::size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
        auto up = j.paths.find(rel.substr(0, cut));
        if (up != j.paths.end() && up->second == JOURNAL_MADE) return true;
    }
    return false;
}

bool journal_owned(const DriveJournal& j, const std::string& rel) {
    auto it = j.paths.find(rel);
    if (it != j.paths.end() && it->second != JOURNAL_ARMED) return true;
    return journal_made_below(j, rel);
}

void journal_add(DriveJournal& j, const std::string& body) { j.pending.push_back(body); }
void journal_add_made(DriveJournal& j, const std::string& body) { j.made.push_back(body); }

bool journal_write_pending(DriveJournal& j) {
    if (j.pending.empty() && j.made.empty()) return true;
    if (j.broken) return journal_failed_dos(DOS_EACCES);
    JournalSeal seal = j.seal;
    std::string lines;
    for (const std::vector<std::string>* records : {&j.made, &j.pending})
        for (const std::string& body : *records) lines += journal_file_line(&seal, body);
    j.made.clear();
    j.pending.clear();
    if (!journal_file_write_all(j.fd, lines.data(), lines.size())) {
        int saved = errno;
        // A record cut off would end the journal there: what follows it
        // would be lost. Cut back; failing that, this journal takes no more.
        if (host_calls.ftruncate(j.fd, j.size) != 0) j.broken = true;
        dos_fail_host(saved);
        return false;
    }
    j.size += static_cast<off_t>(lines.size());
    j.seal = seal;
    j.journal_dirty = true;
    return true;
}

bool journal_flush(DriveJournal& j) {
    dos_stdout_flush();  // the log as far as the changes made durable
    if (!journal_write_pending(j)) return false;
    if (j.journal_dirty && host_calls.fdatasync(j.fd) != 0) return journal_failed_host(errno);
    j.journal_dirty = false;
    if (j.root_dirty) {
        int r = host_calls.openat(j.root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        bool ok = r >= 0 && host_calls.fsync(r) == 0;
        int saved = errno;
        host_close_quietly(r);
        if (!ok) return journal_failed_host(saved);
        j.root_dirty = false;
    }
    if (j.keep_dirty) {
        int k = host_calls.openat(j.keep, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        bool ok = k >= 0 && host_calls.fsync(k) == 0;
        int saved = errno;
        host_close_quietly(k);
        if (!ok) return journal_failed_host(saved);
        j.keep_dirty = false;
    }
    return true;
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
    dos_stdout_flush();
    std::vector<dev_t> flushed;
    for (auto& j : run.journals) {
        if (!journal_write_pending(*j)) {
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
    DriveJournal& master = *run.journals[0];
    journal_add(master, "COMMIT");
    if (!journal_write_pending(master)) {  // not in the journal: the run is undone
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
        DriveJournal& j = *run.journals[i];
        if (journal_file_drop(j.root, j.fd, nullptr)) {
            journal_add(master, "X " + std::to_string(j.index));
            journal_write_pending(master);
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
        DriveJournal& j = *run.journals[i];
        j.pending.clear();  // records of changes never made
        journal_write_pending(j);  // those of entries made, which the undoing reads
        if (!journal_file_rollback(j.root, j.fd, between_steps).whole) {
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
