// dos_expect_new: the records of many new names written into the journal
// at once, before the first of them is made, so that a run of new files in
// an old directory costs the journal one flush, not one each. The entries
// themselves are made afterwards by the usual write routines, which find
// their records standing. Each directory is walked to and listed once,
// whatever number of names lies in it; what the journal records of a new
// name is its place alone, so a run of them is one batch, one flush; a
// very long run goes in batches of some thousands, so that what is held
// of the names at once does not grow with their number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_expect.h"
#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

// Names a temporary is asked for before the file is left to its writer.
constexpr int kTemporaryTries = 16;

// Names journaled in one batch: a place held for each costs a few hundred
// bytes, a batch one flush of the journal.
constexpr std::size_t kExpectBatch = 4096;

std::string leaf_of(const std::string& dos_path) {
    std::size_t cut = dos_path.find_last_of("\\:");
    return cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
}

// A name still to be made in the directory `dir` (a walk of it): what
// journal_note needs of it is its place alone, no handle.
std::unique_ptr<DosWalk> place_in(const DosWalk& dir, const std::string& host_leaf) {
    auto p = std::make_unique<DosWalk>();
    p->drive = dir.drive;
    p->leaf = host_leaf;
    p->dir_rel = dir.rel;
    p->rel = dir.rel.empty() ? host_leaf : dir.rel + "/" + host_leaf;
    return p;
}

// The DOS names a directory's host entries take, visible or not: a name
// any of them has is no free name.
bool taken_names(const DosWalk& dir, std::set<std::string>* taken) {
    int fd = dos_walk_open(dir, O_PATH | O_DIRECTORY);
    std::vector<std::string> names;
    bool ok = fd >= 0 && host_calls.list_dir_at(fd, &names, nullptr) == 0;
    host_close_quietly(fd);
    for (const std::string& n : names) {
        std::string dos;
        taken->insert(dos_name_from_host(n, &dos) ? dos : dos_upper(n));
    }
    return ok;
}

struct Group {
    DosPathParts dir;
    std::vector<std::size_t> items;  // indexes into the paths
};

}  // namespace

int dos_expect_new(const std::vector<std::string>& paths, const std::vector<bool>& directories,
                   std::vector<bool>* exists, const std::function<std::string(const std::string& path)>& temporary,
                   std::vector<std::string>* temporaries) {
    exists->assign(paths.size(), false);
    if (temporaries) temporaries->assign(paths.size(), "");
    // The names by directory: each directory is walked to and listed once.
    std::map<std::string, Group> groups;
    std::vector<std::string> leaves(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        DosPathParts parts;
        if (dos_split_path(paths[i].c_str(), &parts) != 0 || parts.names.empty()) continue;
        leaves[i] = parts.names.back();
        parts.names.pop_back();
        std::string key = std::to_string(parts.drive);
        for (const std::string& n : parts.names) key += "\\" + n;
        Group& g = groups[key];
        g.dir = parts;
        g.items.push_back(i);
    }
    std::vector<std::unique_ptr<DosWalk>> places;
    std::vector<DosChange> changes;
    auto note = [&] {
        int r = changes.empty() ? 0 : journal_note(changes.data(), changes.size());
        changes.clear();
        places.clear();
        return r;
    };
    places.reserve(std::min(paths.size(), kExpectBatch));
    changes.reserve(std::min(paths.size(), kExpectBatch));
    for (auto& [key, g] : groups) {
        // A directory not there yet goes with the routine that makes it,
        // and what is made in it with that directory.
        DosWalk dir;
        std::set<std::string> taken;
        if (dos_walk(g.dir, DOS_RESOLVE_EXISTING, &dir) != 0 || !S_ISDIR(dir.st.st_mode) || !taken_names(dir, &taken))
            continue;
        for (std::size_t i : g.items) {
            if (changes.size() + 2 > kExpectBatch && note() != 0) return -1;
            std::string dos;
            if (!dos_canonical_name(leaves[i], &dos) || journal_reserved_name(dos)) continue;
            if (!taken.count(dos)) {
                taken.insert(dos);
                places.push_back(place_in(dir, dos_name_to_host(dos)));
                changes.push_back(DosChange{directories[i] ? DOS_CHANGE_MAKE_DIR : DOS_CHANGE_MAKE_FILE, places.back().get()});
                continue;
            }
            (*exists)[i] = true;
            if (!temporary || !temporaries || directories[i]) continue;
            for (int t = 0; t < kTemporaryTries; ++t) {
                std::string name = temporary(paths[i]), temp;
                if (!dos_canonical_name(leaf_of(name), &temp) || taken.count(temp)) continue;
                taken.insert(temp);
                (*temporaries)[i] = name;
                places.push_back(place_in(dir, dos_name_to_host(temp)));
                changes.push_back(DosChange{DOS_CHANGE_MAKE_FILE, places.back().get()});
                break;
            }
        }
    }
    return note();
}
