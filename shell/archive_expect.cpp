// archive_expect: the names an extraction will make, journaled at once.
#include "shell/archive_expect.h"

#include <set>
#include <vector>

#include "dos/dos_expect.h"

int archive_expect(const ArchiveEntries& all, bool replace, const std::function<bool(const std::string&, bool directory)>& wanted,
                   unsigned* counter, std::unordered_map<uint32_t, unsigned>* planned) {
    std::set<std::string> directories;
    std::vector<std::string> files;
    std::unordered_map<std::string, uint32_t> entry_of;  // a file's path to its entry
    for (uint32_t i = 0; i < all.entries.size(); ++i) {
        std::string path = archive_entries_path_text(all, i);
        bool directory = all.entries[i].flags & ARCHIVE_ENTRY_DIRECTORY;
        if (!wanted(path, directory)) continue;
        // Every directory it lies in (and, for a directory, itself).
        for (std::size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
            directories.insert(path.substr(0, cut));
        if (directory) {
            directories.insert(path);
        } else {
            files.push_back(path);
            entry_of[path] = i;
        }
    }
    std::vector<std::string> paths(directories.begin(), directories.end());
    std::vector<bool> kinds(paths.size(), true), exists;
    paths.insert(paths.end(), files.begin(), files.end());
    kinds.resize(paths.size(), false);
    // A temporary name beside an existing file: the next number whose name
    // is none of the archive's entries (the last one asked for is taken).
    std::function<std::string(const std::string&)> temporary;
    if (replace)
        temporary = [&](const std::string& path) {
            std::size_t cut = path.rfind('\\');
            std::string_view dir = cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut);
            for (;;) {
                unsigned number = (*counter)++;
                std::string temp = archive_entries_join(dir, archive_entries_temporary_leaf(number));
                if (archive_entries_find(all, temp) >= 0) continue;
                (*planned)[entry_of[path]] = number;
                return temp;
            }
        };
    std::vector<std::string> temporaries;
    int result = dos_expect_new(paths, kinds, &exists, temporary, &temporaries);
    // A number asked for whose name was taken, or never journaled, is no plan.
    for (std::size_t k = 0; k < files.size(); ++k)
        if (temporaries[directories.size() + k].empty()) planned->erase(entry_of[files[k]]);
    return result;
}
