// copy_tree, remove_tree and tree_size: recursive walks over a directory
// tree with one shared depth and one pair of path work areas per depth.
// File copies go through the command processor's copy; every step is
// written to the log. A tree deeper than the work areas, or a path longer
// than one, is refused as a failure of the walk, never overflowed. A
// signal that ends the run ends it between entries (run/shutdown.h).
#include "files/tree_ops.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "files/path_helpers.h"
#include "run/shutdown.h"
#include "shell/command.h"
#include "text/ascii_text.h"

int tree_depth = 0;

namespace {

constexpr int kDepthSlots = 10;
constexpr std::size_t kPathArea = 150;
constexpr std::size_t kCommandArea = 150;

char source_area[kDepthSlots][kPathArea];
char destination_area[kDepthSlots][kPathArea];

constexpr std::size_t kSkipSlot = 14;
const char skip_list[4][kSkipSlot] = {"naldoc.exe", "zarp.exe", "stand55z.dbf", "stand55n.dbf"};

constexpr const char* kYearPrefix = "G199";

// "dir\name" into one work area; false when it does not fit.
bool child_path(char* out, const char* dir, const char* name) {
    int n = std::snprintf(out, kPathArea, "%s\\%s", dir, name);
    return n > 0 && static_cast<std::size_t>(n) < kPathArea;
}

// A directory's entries, "." and ".." left out, each with the attributes
// and size one listing gives (hidden and system ones too). False when it
// cannot be listed; an empty directory is an empty listing.
struct Listing {
    std::vector<DosFindEntry> entries;
    std::size_t next = 0;
    char current[13];  // the entry next_entry gave last
    unsigned attrib = 0;
    uint32_t size = 0;
};

bool open_listing(const char* dir, Listing* listing) {
    listing->next = 0;
    std::string mask = std::string(dir) + "\\*.*";
    DosFind find;
    if (dos_findfirst(mask.c_str(), &find, DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_SUBDIR) != 0)
        return dos_errno == DOS_ENOFILE;
    do {
        if (std::strcmp(find.name, ".") != 0 && std::strcmp(find.name, "..") != 0)
            listing->entries.push_back({find.name, find.attrib, find.size, find.time, find.date});
    } while (dos_findnext(&find) == 0);
    return true;
}

// The next entry's name (its attributes and size in the listing), or null
// at the end.
const char* next_entry(Listing* listing) {
    if (listing->next >= listing->entries.size()) return nullptr;
    const DosFindEntry& e = listing->entries[listing->next++];
    std::snprintf(listing->current, sizeof listing->current, "%s", e.name.c_str());
    listing->attrib = e.attrib;
    listing->size = e.size;
    return listing->current;
}

bool skipped(const char* name, int skip_count) {
    for (int i = 0; i < skip_count && i < 4; ++i)
        if (ascii_prefix_nocase(skip_list[i], name)) return true;
    return false;
}

// Runs one copy command and logs it; false when it failed.
bool run_copy(const char* from, const char* to) {
    char command[kCommandArea];
    int n = std::snprintf(command, sizeof command, "copy %s %s", from, to);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof command) {
        dos_printf("ERROR");
        return false;
    }
    int result = run_command(command);
    dos_printf("command %s\n", command);
    dos_printf("ret=%d\n", result);
    end_if_signalled();
    if (result != 0) {
        dos_printf("ERROR");
        return false;
    }
    return true;
}

}  // namespace

int copy_tree(char* source, char* destination, int skip_count) {
    ascii_upper_in_place(source);
    ascii_upper_in_place(destination);
    if (tree_depth == 0) {
        uint32_t total = 0;
        tree_size(source, &total);
        DosDiskFree free {};
        uint64_t room = 0;
        if (dos_get_disk_free(destination[0] - 'A', &free) == 0)
            room = uint64_t{free.bytes_per_sector} * free.sectors_per_cluster * free.avail_clusters;
        if (total > room) return 0x214;
    }
    dos_printf(" in %s", source);
    dos_printf(" out %s\n", destination);
    if (tree_depth >= kDepthSlots) return 0x20F;
    Listing listing;
    if (!open_listing(source, &listing)) return 0x20F;
    if (dos_set_drive(destination[0] - 'A') != 0 || make_path(destination + 2) != 0) return 0x20F;

    char* from = source_area[tree_depth];
    char* to = destination_area[tree_depth];
    ++tree_depth;
    int result = 0;
    bool directory_copied = false;
    while (const char* name = next_entry(&listing)) {
        end_if_signalled();
        if (!child_path(from, source, name) || !child_path(to, destination, name)) {
            result = 0x20F;
            break;
        }
        unsigned attr = listing.attrib;
        if (attr == DOS_A_SUBDIR) {
            dos_printf("dir %s %d %d\n", name, attr, tree_depth);
            if (copy_tree(from, to, 0) != 0) {
                result = 0x20F;
                break;
            }
        } else if (skip_count == 0) {
            if (directory_copied) continue;
            directory_copied = true;
            if (!run_copy(source, destination)) {
                result = 0x20F;
                break;
            }
        } else if (!skipped(name, skip_count)) {
            if (!run_copy(from, destination)) {
                result = 0x20F;
                break;
            }
        }
    }
    --tree_depth;
    return result;
}

int remove_tree(char* directory, char* keep_prefix, int year_mode) {
    ascii_upper_in_place(directory);
    ascii_upper_in_place(keep_prefix);
    dos_printf("dir %s\n", directory);
    dos_printf("dir %s\n", keep_prefix);
    dos_printf("iii=%d", tree_depth);
    if (tree_depth >= kDepthSlots) return 1;
    Listing listing;
    if (!open_listing(directory, &listing)) return 1;

    char* path = source_area[tree_depth];
    ++tree_depth;
    int result = 0;
    std::size_t keep = std::strlen(keep_prefix);
    while (const char* name = next_entry(&listing)) {
        end_if_signalled();
        if (year_mode && ((keep > 0 && ascii_prefix_nocase(name, keep_prefix)) || !ascii_prefix_nocase(name, kYearPrefix)))
            continue;
        dos_printf("%s\\%s\n", directory, name);
        if (!child_path(path, directory, name)) {
            result = 1;
            break;
        }
        if (listing.attrib == DOS_A_SUBDIR) {
            char none[1] = "";
            if (remove_tree(path, none, 0) != 0 || dos_rmdir(path) != 0) {
                result = 1;
                break;
            }
        } else {
            int removed = dos_remove(path);
            dos_printf("remove %s %d\n", path, removed);
            if (removed != 0) {
                result = 1;
                break;
            }
        }
    }
    --tree_depth;
    return result;
}

int tree_size(char* directory, uint32_t* total) {
    ascii_upper_in_place(directory);
    dos_printf(" in %s", directory);
    if (tree_depth >= kDepthSlots) return 1;
    Listing listing;
    if (!open_listing(directory, &listing)) return 1;

    char* path = source_area[tree_depth];
    ++tree_depth;
    int result = 0;
    while (const char* name = next_entry(&listing)) {
        end_if_signalled();
        if (!child_path(path, directory, name)) {
            result = 1;
            break;
        }
        if (listing.attrib == DOS_A_SUBDIR) {
            dos_printf("dir %s %d %d\n", name, listing.attrib, tree_depth);
            if (tree_size(path, total) != 0) {
                result = 1;
                break;
            }
        } else {
            *total += listing.size;
        }
    }
    --tree_depth;
    return result;
}
