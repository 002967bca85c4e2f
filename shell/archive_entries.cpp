// The records of an archive's entries; see archive_entries.h.
#include "shell/archive_entries.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads up to the NUL that keep_text put after the string. The view points into the shared text,
// so it must not be kept across an add, which may move that text.
std::string_view at(const ArchiveEntries& all, uint32_t offset) {
    return std::string_view(all.text.data() + offset);
}

// The stored name an entry shows when the archive stores it as its DOS
// path says: the same names, joined by slashes.
bool natural(std::string_view path, std::string_view shown) {
    // Equal lengths are checked first, so the loop can index both by i: path A\B matches shown
    // A/B, but a/B, differing in case, does not.
    if (path.size() != shown.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (shown[i] != (path[i] == '\\' ? '/' : path[i])) return false;
    return true;
}

uint32_t keep_text(ArchiveEntries* all, std::string_view s) {
    // An offset, unlike a pointer, stays good when the text grows.
    uint32_t offset = static_cast<uint32_t>(all->text.size());
    all->text.append(s);
    all->text.push_back('\0');
    return offset;
}

}  // namespace

bool ArchiveEntries::ByPath::operator()(uint32_t a, uint32_t b) const {
    return at(*of, of->entries[a].path) < at(*of, of->entries[b].path);
}
// The two mixed forms let the index be searched by a path that has no record.
bool ArchiveEntries::ByPath::operator()(uint32_t a, std::string_view b) const {
    return at(*of, of->entries[a].path) < b;
}
bool ArchiveEntries::ByPath::operator()(std::string_view a, uint32_t b) const {
    return a < at(*of, of->entries[b].path);
}

// The comparator keeps the address of this object, so the records must stay where they were built.
ArchiveEntries::ArchiveEntries()
    : pool(std::make_unique<std::pmr::monotonic_buffer_resource>()), index(ByPath{this}, pool.get()) {}

uint32_t archive_entries_add(ArchiveEntries* all, std::string_view path, std::string_view shown, bool directory) {
    ArchiveEntry e{};
    e.path = keep_text(all, path);
    e.shown = natural(path, shown) ? ArchiveEntries::kSameAsPath : keep_text(all, shown);
    // Only a placeholder: the commit and the removal use the number only under
    // ARCHIVE_ENTRY_REPLACING.
    e.temporary = 0;
    e.flags = directory ? ARCHIVE_ENTRY_DIRECTORY : 0;
    uint32_t number = static_cast<uint32_t>(all->entries.size());
    // The record goes in before its number is indexed, because the comparator reads
    // entries[number].
    all->entries.push_back(e);
    all->index.insert(number);
    return number;
}

long archive_entries_find(const ArchiveEntries& all, std::string_view path) {
    auto it = all.index.find(path);
    return it == all.index.end() ? -1 : static_cast<long>(*it);
}

long archive_entries_first_below(const ArchiveEntries& all, std::string_view path) {
    std::string prefix(path);
    prefix += '\\';
    // Every path below sorts together from the prefix on. For A the search starts at A\, which
    // passes A itself and A.TXT and lands on A\B; the comparison then rejects a neighbour such as
    // B.
    auto it = all.index.lower_bound(std::string_view(prefix));
    if (it == all.index.end() || archive_entries_path(all, *it).compare(0, prefix.size(), prefix) != 0) return -1;
    return static_cast<long>(*it);
}

std::string_view archive_entries_path(const ArchiveEntries& all, uint32_t entry) {
    return at(all, all.entries[entry].path);
}

std::string archive_entries_shown(const ArchiveEntries& all, uint32_t entry) {
    const ArchiveEntry& e = all.entries[entry];
    if (e.shown != ArchiveEntries::kSameAsPath) return std::string(at(all, e.shown));
    std::string s(at(all, e.path));
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string_view archive_entries_dir(const ArchiveEntries& all, uint32_t entry) {
    std::string_view path = archive_entries_path(all, entry);
    std::size_t cut = path.rfind('\\');
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

std::string_view archive_entries_leaf(const ArchiveEntries& all, uint32_t entry) {
    std::string_view path = archive_entries_path(all, entry);
    std::size_t cut = path.rfind('\\');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string archive_entries_path_text(const ArchiveEntries& all, uint32_t entry) {
    return std::string(archive_entries_path(all, entry));
}

std::string archive_entries_temporary_leaf(unsigned number) {
    char leaf[16];
    // Seven digits keep the leaf an 8.3 name: 42 gives X0000042.$$$, and 10000000 wraps to the
    // name of 0.
    std::snprintf(leaf, sizeof leaf, "X%07u.$$$", number % 10000000u);
    return leaf;
}

std::string archive_entries_join(std::string_view dir, const std::string& leaf) {
    // With no directory the leaf stands alone, as a leading backslash would mean the root.
    return dir.empty() ? leaf : std::string(dir) + "\\" + leaf;
}

std::string archive_entries_temporary_path(const ArchiveEntries& all, uint32_t entry) {
    // The temporary lies beside its target, so commit_batch can walk both ends in one held
    // directory.
    return archive_entries_join(archive_entries_dir(all, entry),
                                archive_entries_temporary_leaf(all.entries[entry].temporary));
}
