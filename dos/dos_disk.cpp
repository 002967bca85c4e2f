// Free space of a drive and the largest free block of DOS memory. Free
// space comes from the host's statvfs and is reported as DOS reports a
// large drive: at most 65535 clusters of at most 64 sectors of 512 bytes,
// so that clusters x sectors x bytes stays within 31 bits in any caller;
// --drive-free lowers it further to try a small disk.
#include <algorithm>
#include <cerrno>

#include "dos/dos_internal.h"
#include "host/host_calls.h"

namespace {

const uint64_t sector = 512;
const uint64_t max_clusters = 65535;
const uint64_t max_sectors_per_cluster = 64;

long free_cap_kb[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// What DOS leaves a program of 640 KB after itself and a resident driver
// or two.
const uint32_t default_memory = 589824;
uint32_t memory = default_memory;

}  // namespace

int dos_get_disk_free(int drive, DosDiskFree* out) {
    int root = dos_drive_handle(drive);
    if (root < 0) return dos_fail(DOS_EINVDRV);
    struct statvfs vfs;
    // In a dry run the seam gives the figures of the drive itself, not of
    // its overlay.
    if (host_calls.fstatvfs(root, &vfs) != 0) return dos_fail_host(errno);
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t avail = static_cast<uint64_t>(vfs.f_bavail) * unit;
    uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * unit;
    if (free_cap_kb[drive] >= 0) avail = std::min<uint64_t>(avail, static_cast<uint64_t>(free_cap_kb[drive]) * 1024);
    // The smallest cluster that counts the free space in 16 bits, so that a
    // small free figure stays exact to the sector.
    uint64_t per_cluster = 1;
    while (per_cluster < max_sectors_per_cluster && avail / (sector * per_cluster) > max_clusters) per_cluster *= 2;
    uint64_t cluster = sector * per_cluster;
    out->bytes_per_sector = static_cast<uint32_t>(sector);
    out->sectors_per_cluster = static_cast<uint32_t>(per_cluster);
    out->avail_clusters = static_cast<uint32_t>(std::min(avail / cluster, max_clusters));
    out->total_clusters =
        static_cast<uint32_t>(std::max<uint64_t>(std::min(total / cluster, max_clusters), out->avail_clusters));
    return 0;
}

void dos_reset_free_caps() {
    for (long& cap : free_cap_kb) cap = -1;
}

void dos_set_drive_free_cap(int drive, long kb) {
    if (drive >= 0 && drive < 26) free_cap_kb[drive] = kb < 0 ? -1 : kb;
}

uint32_t dos_largest_free_block() { return memory; }

void dos_set_memory(uint32_t bytes) { memory = bytes; }

void dos_reset_memory() { memory = default_memory; }
