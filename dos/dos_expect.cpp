// dos_expect_new: the records of many new names written into the journal
// at once, before the first of them is made, so that a run of new files in
// an old directory costs the journal one flush, not one each. The entries
// themselves are made afterwards by the usual write routines, which find
// their records standing.
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"

namespace {

// Walks hold a handle each: a batch stays well below the open-file limit.
constexpr std::size_t kBatch = 128;

}  // namespace

int dos_expect_new(const std::vector<std::string>& paths, const std::vector<bool>& directories,
                   std::vector<bool>* exists) {
    exists->assign(paths.size(), false);
    for (std::size_t start = 0; start < paths.size(); start += kBatch) {
        std::size_t n = std::min(kBatch, paths.size() - start);
        std::vector<std::unique_ptr<DosWalk>> walks;
        std::vector<DosChange> changes;
        for (std::size_t i = start; i < start + n; ++i) {
            DosPathParts parts;
            auto walk = std::make_unique<DosWalk>();
            // A name that cannot be walked to now (its directory is still
            // to be made, say) is left to the routine that makes it.
            if (dos_split_path(paths[i].c_str(), &parts) != 0 || parts.names.empty() ||
                dos_walk(parts, DOS_RESOLVE_CREATE, walk.get()) != 0)
                continue;
            if (walk->exists) {
                (*exists)[i] = true;
                continue;
            }
            changes.push_back(DosChange{directories[i] ? DOS_CHANGE_MAKE_DIR : DOS_CHANGE_MAKE_FILE, walk.get()});
            walks.push_back(std::move(walk));
        }
        if (!changes.empty() && journal_note(changes.data(), changes.size()) != 0) return -1;
    }
    return 0;
}
