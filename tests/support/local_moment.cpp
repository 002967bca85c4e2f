// Test support: local_moment.
#include "tests/support/local_moment.h"

// Takes the month from 1 and the full year; tm_isdst of -1 lets mktime find out whether summer
// time applies.
std::time_t local_moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
