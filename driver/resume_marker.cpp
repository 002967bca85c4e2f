// The mark of an installation in progress. It is one fixed-width record,
// overwritten in place, so that a write cut off half-way leaves the earlier
// record readable rather than an empty file.
#include "driver/resume_marker.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "run/install_state.h"

namespace {

constexpr const char* kMarkerName = "ins_run.$$$";
enum { RECORD_SIZE = 21 };  // "K EEE DDDDD HHHHHHHH\n"

// A mark names entries by their index, so it holds only for the kit that
// wrote it: the hash of that kit's entry table (names and flag words).
uint32_t kit_hash() {
    const ControlFile& control = install_state.control;
    uint32_t h = 2166136261u;
    auto add = [&h](unsigned char c) { h = (h ^ c) * 16777619u; };
    for (int i = 0; i < control.entry_count; ++i) {
        for (const char* p = control.entries[i].name; *p; ++p) add(static_cast<unsigned char>(*p));
        add(0);
        add(static_cast<unsigned char>(control.entries[i].flags & 0xFF));
        add(static_cast<unsigned char>(control.entries[i].flags >> 8));
    }
    return h;
}

std::string marker_path() {
    std::string path(1, install_state.target_letter);
    path += ':';
    path += install_state.control.entries[0].name;
    if (path.back() != '\\') path += '\\';
    return path + kMarkerName;
}

// The hash of the table as the control file gave it, before the run
// patches names and flag words in it.
uint32_t table_hash = 0;

}  // namespace

ResumePoint resume_point{0, -1, 0};

void resume_point_reset() {
    resume_point = ResumePoint{0, -1, 0};
    table_hash = kit_hash();
}

bool resume_marker_read(ResumePoint* point) {
    DosFile* file = dos_fopen(marker_path().c_str(), "rb");
    if (file == nullptr) return false;
    char record[RECORD_SIZE + 1] = {};
    std::size_t n = dos_fread(record, 1, RECORD_SIZE, file);
    dos_fclose(file);
    record[n] = '\0';
    ResumePoint p{};
    unsigned hash = 0;
    if (std::sscanf(record, "%d %d %d %x", &p.kind, &p.entry, &p.disk, &hash) != 4 || hash != table_hash) return false;
    if ((p.kind != 1 && p.kind != 2) || p.entry < 0 || p.entry >= CONTROL_MAX_ENTRIES || p.disk < 1) return false;
    *point = p;
    return true;
}

void resume_marker_write(const ResumePoint& point) {
    char record[RECORD_SIZE + 8];
    std::snprintf(record, sizeof record, "%1u %03u %05u %08x\n", static_cast<unsigned>(point.kind) % 10,
                  static_cast<unsigned>(point.entry) % 1000, static_cast<unsigned>(point.disk) % 100000,
                  static_cast<unsigned>(table_hash));
    std::string path = marker_path();
    DosFile* file = dos_fopen(path.c_str(), "r+b");
    if (file == nullptr) file = dos_fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    dos_fwrite(record, 1, RECORD_SIZE, file);
    dos_fclose(file);
}

void resume_marker_remove() { dos_remove(marker_path().c_str()); }
