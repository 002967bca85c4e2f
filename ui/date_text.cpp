// Date texts of the window layer, from the DOS date.
#include <cstdio>

#include "dos/dos.h"
#include "ui/window.h"

namespace {

const char* const month_names[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

char date_buffer[40];

}  // namespace

// Format 0: "March 5, 1999". Any other format gives an empty text.
const char* date_text(int format) {
    date_buffer[0] = '\0';
    if (format != 0) return date_buffer;
    DosDate date{};
    dos_get_date(&date);
    const char* month = date.month >= 1 && date.month <= 12 ? month_names[date.month - 1] : "";
    std::snprintf(date_buffer, sizeof date_buffer, "%s %u, %04d", month,
                  static_cast<unsigned>(date.day), date.year);
    return date_buffer;
}
