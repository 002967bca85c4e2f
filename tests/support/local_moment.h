// A moment of local time for tests that freeze the DOS clock or date files.
#pragma once

#include <ctime>

std::time_t local_moment(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
