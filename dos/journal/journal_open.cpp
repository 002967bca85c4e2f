// A drive's journal, made at the run's first change to that drive: its
// file under a temporary name, locked, with its header, then given the
// journal's name, so that no other run ever sees it unlocked or half
// written; a further drive's journal is named in the master first. What
// goes into a journal afterwards is journal_note.cpp's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "dos/dos_internal.h"
#include "dos/journal/journal_file.h"
#include "dos/journal/journal_run.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/self_name.h"

namespace {

struct timespec now_time() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

// The journal's file for *j (its root handle taken): written under a
// temporary name, locked, its header on the disk, then named, and the name
// on the disk. 0; 1 when another journal holds the name (EEXIST); -1 with
// dos_errno.
int name_journal(DriveJournal* j, const struct stat& root_st, const std::string& master_root) {
    std::string temp = std::string(kJournalPrefix) + std::to_string(getpid());
    host_calls.unlinkat(j->root, temp.c_str(), 0);  // a stale one of a process that had this number
    int fd =
        host_calls.openat(j->root, temp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return dos_fail_host(errno);
    j->started = now_time();
    JournalHeader h;
    h.run_id = journal_run.run_id;
    h.master = journal_run.journals.empty();
    h.master_root = master_root;
    h.root_atime = root_st.st_atim;
    h.root_mtime = root_st.st_mtim;
    h.started = j->started;
    std::string header = journal_file_header(&j->seal, h);
    // On the disk before it has its name: a journal found under its name
    // is never empty, whatever a power cut keeps.
    bool ok = host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              journal_file_write_all(fd, header.data(), header.size()) && host_calls.fdatasync(fd) == 0;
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
        if (ok && saved == EEXIST) return 1;
        return dos_fail_host(saved);
    }
    // The journal's name on the disk before the first change it protects.
    int r = host_calls.openat(j->root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    bool named = r >= 0 && host_calls.fsync(r) == 0;
    int saved = errno;
    host_close_quietly(r);
    if (!named) {
        // Named, but perhaps not on the disk: this journal takes no change.
        host_calls.unlinkat(j->root, kJournalName, 0);
        host_close_quietly(fd);
        return dos_fail_host(saved);
    }
    j->root_dirty = false;
    j->fd = fd;
    j->size = static_cast<off_t>(header.size());
    return 0;
}

}  // namespace

DriveJournal* journal_for(int drive) {
    int root = dos_drive_handle(drive);
    // The drive the journal was made for, through the same handle: known
    // without a look at the root.
    for (auto& j : journal_run.journals)
        if (j->drive == drive && j->drive_fd == root && root >= 0 && !j->broken) return j.get();
    struct stat st;
    if (root < 0 || host_calls.fstat(root, &st) != 0) {
        dos_fail(DOS_EINVDRV);
        return nullptr;
    }
    for (auto& j : journal_run.journals)
        if (j->dev == st.st_dev && j->ino == st.st_ino) {
            if (!j->broken) return j.get();
            dos_fail(DOS_EACCES);
            return nullptr;
        }

    auto j = std::make_unique<DriveJournal>();
    std::string no_key;
    if (!journal_seal_begin(&j->seal, &no_key)) {
        // Without this host's key no journal can be sealed, and no change
        // is made unjournaled. Said once: every change meets it.
        static bool said = false;
        if (!said) host_error_line(self_name() + ": no change can be journaled: " + no_key);
        said = true;
        dos_fail(DOS_EACCES);
        return nullptr;
    }
    j->dev = st.st_dev;
    j->ino = st.st_ino;
    j->drive = drive;
    j->drive_fd = root;
    j->index = static_cast<int>(journal_run.journals.size());
    if (!host_calls.handle_path(root, &j->root_path)) j->root_path = dos_drive_root(drive);
    std::string master_root = journal_run.journals.empty() ? j->root_path : journal_run.journals[0]->root_path;
    if (!journal_run.journals.empty()) {
        // The master knows every further drive before that drive changes.
        DriveJournal& master = *journal_run.journals[0];
        journal_add(master, "C " + std::to_string(j->index) + " " + journal_file_field(j->root_path));
        if (!journal_write_pending(master)) return nullptr;
    }
    j->root = host_calls.dup(root);
    if (j->root < 0) {
        dos_fail_host(errno);
        return nullptr;
    }
    int named = name_journal(j.get(), st, master_root);
    if (named != 0) {
        host_close_quietly(j->root);
        if (named < 0) return nullptr;
        // Another installation's journal: this run must not touch the
        // drive, unless the handler waited until that one was done.
        if (journal_run.busy && journal_run.busy(drive)) return journal_for(drive);
        dos_fail(DOS_EACCES);
        return nullptr;
    }
    journal_run.journals.push_back(std::move(j));
    return journal_run.journals.back().get();
}

DriveJournal* journal_of_drive(int drive) {
    int root = dos_drive_handle(drive);
    for (auto& j : journal_run.journals)
        if (j->drive == drive && j->drive_fd == root && root >= 0) return j.get();
    struct stat st;
    if (root < 0 || host_calls.fstat(root, &st) != 0) return nullptr;
    for (auto& j : journal_run.journals)
        if (j->dev == st.st_dev && j->ino == st.st_ino) return j.get();
    return nullptr;
}
