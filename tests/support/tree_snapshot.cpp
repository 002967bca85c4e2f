// Test support: folder snapshots.
#include "tests/support/tree_snapshot.h"

#include <filesystem>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

// Flattens a folder into a sorted map of paths and compares two such maps. Contents are held whole
// in memory, so equality of the values is equality of the files.
std::map<std::string, std::string> tree_snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    // increment(ec) reports an error instead of throwing, and the loop then ends with what it has
    // gathered.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir).generic_string();
        // The "file:" prefix keeps a file that contains just "dir" apart from a directory.
        if (it->is_directory())
            out[rel] = "dir";
        else
            out[rel] = "file:" + read_host_file(it->path().string());
    }
    return out;
}

std::string tree_difference(const std::map<std::string, std::string>& a,
                            const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [path, what] : a) {
        auto other = b.find(path);
        if (other == b.end())
            out += "only in the first: " + path + "\n";
        else if (other->second != what)
            out += "differs: " + path + "\n";
    }
    // Paths in both maps were compared above, so this pass looks only for missing ones.
    for (const auto& [path, what] : b)
        if (!a.count(path)) out += "only in the second: " + path + "\n";
    return out;
}
