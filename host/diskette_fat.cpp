// The walk over a diskette's FAT: the root folder's fixed area, then each
// folder's entries through its chain, each chain marked cluster by
// cluster with the entry that owns it.
#include "host/diskette_fat.h"

#include <cstdint>
#include <vector>

namespace {

// Folders within folders, deeper than any DOS path goes.
constexpr int kMaxDepth = 64;

struct Fat {
    const unsigned char* image;
    std::size_t size;
    std::size_t fat;          // offset of the first FAT
    std::size_t data;         // offset of cluster 2
    std::size_t cluster;      // bytes in a cluster
    uint32_t clusters;        // clusters on the diskette
    bool fat16;
    std::vector<uint32_t> owner;  // by cluster: 0 free, else the owning entry's number
    uint32_t entries = 0;
    uint64_t files = 0;       // bytes the files say they hold
};

unsigned le16(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

// The cluster after `c` in its chain, or 0 at its end (or where the FAT
// says nothing of use).
uint32_t next(const Fat& f, uint32_t c) {
    uint32_t v;
    if (f.fat16) {
        v = le16(f.image + f.fat + 2 * c);
        return v >= 0xFFF8 || v < 2 ? 0 : v;
    }
    v = le16(f.image + f.fat + c * 3 / 2);
    v = c & 1 ? v >> 4 : v & 0xFFF;
    return v >= 0xFF8 || v < 2 ? 0 : v;
}

// The chain from `start`, marked as entry `id`'s: its clusters, or false
// with *why.
bool chain(Fat& f, uint32_t start, uint32_t id, std::vector<uint32_t>* out, std::string* why) {
    for (uint32_t c = start; c != 0; c = next(f, c)) {
        if (c < 2 || c >= f.clusters + 2) {
            *why = "a cluster chain runs outside the diskette";
            return false;
        }
        if (f.owner[c] == id) {
            *why = "a cluster chain runs in a loop";
            return false;
        }
        if (f.owner[c] != 0) {
            *why = "two entries share clusters (a cross-linked FAT)";
            return false;
        }
        f.owner[c] = id;
        out->push_back(c);
    }
    return true;
}

bool folder(Fat& f, const std::vector<std::pair<std::size_t, std::size_t>>& areas, int depth, std::string* why);

// One folder entry at `e`; false with *why.
bool entry(Fat& f, const unsigned char* e, int depth, std::string* why) {
    unsigned attr = e[11];
    if (attr == 0x0F || (attr & 0x08) || e[0] == '.') return true;  // a long name's part, the label, . and ..
    uint32_t id = ++f.entries;
    std::vector<uint32_t> clusters;
    if (!chain(f, le16(e + 26), id, &clusters, why)) return false;
    if (attr & 0x10) {
        if (depth >= kMaxDepth) {
            *why = "its folders lie deeper than any DOS path";
            return false;
        }
        std::vector<std::pair<std::size_t, std::size_t>> areas;
        for (uint32_t c : clusters) areas.push_back({f.data + (c - 2) * f.cluster, f.cluster});
        return folder(f, areas, depth + 1, why);
    }
    f.files += le32(e + 28);
    if (f.files > f.size) {
        *why = "its files say they hold " + std::to_string(f.files) + " bytes, more than the image's own " +
               std::to_string(f.size);
        return false;
    }
    return true;
}

bool folder(Fat& f, const std::vector<std::pair<std::size_t, std::size_t>>& areas, int depth, std::string* why) {
    for (const auto& [at, length] : areas) {
        if (at + length > f.size) {
            *why = "a folder lies outside the image";
            return false;
        }
        for (std::size_t off = 0; off + 32 <= length; off += 32) {
            const unsigned char* e = f.image + at + off;
            if (e[0] == 0) return true;  // the folder's end
            if (e[0] == 0xE5) continue;  // deleted
            if (!entry(f, e, depth, why)) return false;
        }
    }
    return true;
}

}  // namespace

int diskette_fat_check(const std::string& image, std::string* why) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(image.data());
    if (image.size() < 512) {
        *why = "not a FAT diskette image: it has no boot sector";
        return -1;
    }
    unsigned per_cluster = b[13], reserved = le16(b + 14), fats = b[16], root_entries = le16(b + 17);
    unsigned per_fat = le16(b + 22);
    uint32_t sectors = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
    uint32_t root_sectors = (root_entries * 32 + 511) / 512;
    uint32_t data_sector = reserved + fats * per_fat + root_sectors;
    if (per_cluster == 0 || data_sector >= sectors || static_cast<uint64_t>(sectors) * 512 > image.size()) {
        *why = "not a FAT diskette image: its layout does not fit its size";
        return -1;
    }
    Fat f{b, image.size(), static_cast<std::size_t>(reserved) * 512, static_cast<std::size_t>(data_sector) * 512,
          static_cast<std::size_t>(per_cluster) * 512, (sectors - data_sector) / per_cluster, false, {}};
    f.fat16 = f.clusters >= 4085;
    std::size_t fat_bytes = f.fat16 ? 2 * (f.clusters + 2) : (f.clusters + 2) * 3 / 2 + 1;
    if (fat_bytes > static_cast<std::size_t>(per_fat) * 512) {
        *why = "not a FAT diskette image: its FAT is too small for its clusters";
        return -1;
    }
    f.owner.assign(f.clusters + 2, 0);
    std::size_t root = static_cast<std::size_t>(reserved + fats * per_fat) * 512;
    if (!folder(f, {{root, static_cast<std::size_t>(root_entries) * 32}}, 0, why)) {
        *why = "not a usable diskette image: " + *why;
        return -1;
    }
    return 0;
}
