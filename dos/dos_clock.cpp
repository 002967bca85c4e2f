// Date, time and BIOS ticks from the host clock, in local time; frozen at
// one moment by --clock so that screen dumps and file dates repeat.
#include <sys/time.h>

#include "dos/dos_internal.h"

namespace {

bool frozen = false;
std::time_t frozen_at = 0;

// The moment and its hundredths of a second.
void now(std::time_t* t, int* hundredths) {
    if (frozen) {
        *t = frozen_at;
        *hundredths = 0;
        return;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *t = tv.tv_sec;
    *hundredths = static_cast<int>(tv.tv_usec / 10000);
}

struct tm local(std::time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

void dos_freeze_clock(std::time_t moment) {
    frozen = true;
    frozen_at = moment;
}

void dos_thaw_clock() { frozen = false; }

bool dos_clock_frozen() { return frozen; }

std::time_t dos_time_now() {
    std::time_t t;
    int h;
    now(&t, &h);
    return t;
}

void dos_get_date(DosDate* out) {
    std::time_t t;
    int h;
    now(&t, &h);
    struct tm tm = local(t);
    *out = DosDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

void dos_get_time(DosTime* out) {
    std::time_t t;
    int h;
    now(&t, &h);
    struct tm tm = local(t);
    *out = DosTime{tm.tm_hour, tm.tm_min, tm.tm_sec, h};
}

uint32_t bios_ticks() {
    std::time_t t;
    int h;
    now(&t, &h);
    struct tm tm = local(t);
    uint64_t centis = ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 100ull + h;
    // The timer runs at 1193180 / 65536 (about 18.2) ticks a second.
    return static_cast<uint32_t>(centis * 1193180ull / (65536ull * 100));
}

int dos_ms_to_next_second() {
    if (frozen) return -1;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // A millisecond more, so that the wait ends after the second has turned.
    return static_cast<int>((1000000 - tv.tv_usec + 999) / 1000) + 1;
}

int dos_ms_to_tick(uint32_t tick) {
    if (frozen) return -1;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm = local(tv.tv_sec);
    uint64_t now_us = ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000000ull + tv.tv_usec;
    // bios_ticks counts from hundredths: the first hundredth that shows `tick`.
    uint64_t centis = (tick * 6553600ull + 1193179) / 1193180;
    if (now_us / 10000 >= centis) return 0;
    uint64_t ms = (centis * 10000 - now_us + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

void dos_pack_time(std::time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm = local(t);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *date = (1 << 5) | 1;  // 1980-01-01, the first day DOS can show
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = (127 << 9) | (12 << 5) | 31;
        *time = (23 << 11) | (59 << 5) | 29;
        return;
    }
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

uint64_t dos_elapsed_ms() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}
