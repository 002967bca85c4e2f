// The last steps of an extraction (command_archive.cpp): the commit of
// its batch, each file written under a temporary name put in the place of
// the file it replaces, directory by directory and in batches journaled
// and flushed together; or, for an extraction that failed, the files it
// wrote taken away again. The records say which files those are.
#include "shell/archive_commit.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "shell/command_internal.h"

bool archive_target_hold(ArchiveTarget* t, std::string_view dir) {
    if (t->held.fd >= 0 && t->dir == dir) return true;
    t->dir = dir;
    return dos_hold_dir(t->dir.empty() ? "." : t->dir.c_str(), &t->held) == 0;
}

void archive_remove_written(const ArchiveEntries& all) {
    int saved = dos_errno;
    for (uint32_t i = 0; i < all.entries.size(); ++i) {
        uint8_t f = all.entries[i].flags;
        if (f & ARCHIVE_ENTRY_WRITTEN) dos_remove(archive_entries_path_text(all, i).c_str());
        if ((f & ARCHIVE_ENTRY_REPLACING) && !(f & ARCHIVE_ENTRY_MOVED))
            dos_remove(archive_entries_temporary_path(all, i).c_str());
    }
    dos_errno = saved;
}

namespace {

// Replaces in one batch, each walking its two ends in the held directory.
constexpr std::size_t kCommitBatch = 512;

// One batch of the commit: the replacing entries `batch` (of one
// directory, held in `t`) take their places. 0, or -1 with dos_errno and
// *stuck the entry that did not.
int commit_batch(ArchiveEntries& all, const ArchiveTarget& t, const std::vector<uint32_t>& batch, uint32_t* stuck) {
    std::vector<DosReplaceMove> moves(batch.size());
    // Every end is walked before any is changed: the directory's data,
    // taken once, is what each of them saw.
    struct stat dir_st {};
    bool dir_known = host_calls.fstat(t.held.fd, &dir_st) == 0;
    unsigned long turn = dos_dircache_turn();
    for (std::size_t k = 0; k < batch.size(); ++k) {
        uint32_t i = batch[k];
        DosReplaceMove& m = moves[k];
        m.from = archive_entries_temporary_path(all, i);
        m.to = archive_entries_path_text(all, i);
        m.taken_over = all.entries[i].flags & ARCHIVE_ENTRY_TAKEN_OVER;
        bool walked =
            dos_walk_in(t.held, archive_entries_temporary_leaf(all.entries[i].temporary), DOS_RESOLVE_EXISTING, &m.src, !dir_known) ==
                0 &&
            dos_walk_in(t.held, std::string(archive_entries_leaf(all, i)), DOS_RESOLVE_CREATE, &m.dst, !dir_known) == 0;
        for (DosWalk* w : {&m.src, &m.dst})
            if (walked && dir_known) {
                w->dir_st = dir_st;
                w->dir_st_known = true;
                w->dir_st_turn = turn;
            }
        if (!walked) {
            // The moves walked before it are made first, as a batch would.
            std::vector<uint32_t> before(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(k));
            int why = dos_errno;
            if (!before.empty() && commit_batch(all, t, before, stuck) != 0) return -1;
            dos_errno = why;
            *stuck = i;
            return -1;
        }
    }
    std::size_t not_made = 0;
    int result = dos_replace_walked(moves.data(), moves.size(), &not_made);
    for (std::size_t k = 0; k < (result == 0 ? moves.size() : not_made); ++k)
        all.entries[batch[k]].flags |= ARCHIVE_ENTRY_MOVED;
    if (result != 0) *stuck = batch[not_made];
    return result;
}

}  // namespace

int archive_commit(ArchiveEntries* entries, const std::string& archive_name, std::size_t written) {
    ArchiveEntries& all = *entries;
    ArchiveTarget target;
    std::vector<uint32_t> batch;
    uint32_t stuck = 0;
    bool failed = false;
    auto flush = [&] {
        if (!batch.empty() && !failed) failed = commit_batch(all, target, batch, &stuck) != 0;
        batch.clear();
    };
    for (uint32_t i = 0; i < all.entries.size() && !failed; ++i) {
        if (!(all.entries[i].flags & ARCHIVE_ENTRY_REPLACING)) continue;
        std::string_view dir = archive_entries_dir(all, i);
        if (!batch.empty() && (batch.size() == kCommitBatch || archive_entries_dir(all, batch[0]) != dir)) flush();
        if (failed) break;
        if (!archive_target_hold(&target, dir)) {
            failed = true;
            stuck = i;
            break;
        }
        batch.push_back(i);
    }
    flush();
    if (failed) {
        command_log("%s: %s cannot be put in place", archive_name.c_str(), archive_entries_path_text(all, stuck).c_str());
        // The new files go with the temporaries not moved; the files put in
        // place already stay (the old ones are gone).
        archive_remove_written(all);
        return 2;
    }
    command_notes_reserve(written);
    for (uint32_t i = 0; i < all.entries.size(); ++i)
        if (all.entries[i].flags & (ARCHIVE_ENTRY_WRITTEN | ARCHIVE_ENTRY_REPLACING))
            command_note_entry(archive_entries_path_text(all, i), false);
    return 0;
}

