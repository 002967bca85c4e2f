// The mark of an installation in progress. It is one fixed-width record,
// overwritten in place, so that a write cut off half-way leaves the earlier
// record readable rather than an empty file.
#include "driver/resume_marker.h"

#include <cstdio>
#include <string>

#include "driver/install_state.h"
#include "platform/dos.h"

namespace {

constexpr const char* kMarkerName = "ins_run.$$$";
enum { RECORD_SIZE = 12 };  // "K EEE DDDDD\n"

std::string marker_path() {
    std::string path(1, install_state.target_letter);
    path += ':';
    path += install_state.control.entries[0].name;
    if (path.back() != '\\') path += '\\';
    return path + kMarkerName;
}

}  // namespace

ResumePoint resume_point{0, -1, 0};

void resume_point_reset() { resume_point = ResumePoint{0, -1, 0}; }

bool resume_marker_read(ResumePoint* point) {
    DosFile* file = dos_fopen(marker_path().c_str(), "rb");
    if (file == nullptr) return false;
    char record[RECORD_SIZE + 1] = {};
    std::size_t n = dos_fread(record, 1, RECORD_SIZE, file);
    dos_fclose(file);
    record[n] = '\0';
    ResumePoint p{};
    if (std::sscanf(record, "%d %d %d", &p.kind, &p.entry, &p.disk) != 3) return false;
    if ((p.kind != 1 && p.kind != 2) || p.entry < 0 || p.entry >= CONTROL_MAX_ENTRIES || p.disk < 1) return false;
    *point = p;
    return true;
}

void resume_marker_write(const ResumePoint& point) {
    char record[RECORD_SIZE + 8];
    std::snprintf(record, sizeof record, "%1u %03u %05u\n", static_cast<unsigned>(point.kind) % 10,
                  static_cast<unsigned>(point.entry) % 1000, static_cast<unsigned>(point.disk) % 100000);
    std::string path = marker_path();
    DosFile* file = dos_fopen(path.c_str(), "r+b");
    if (file == nullptr) file = dos_fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    dos_fwrite(record, 1, RECORD_SIZE, file);
    dos_fclose(file);
}

void resume_marker_remove() { dos_remove(marker_path().c_str()); }
