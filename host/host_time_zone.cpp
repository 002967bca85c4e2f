// host_settle_time_zone; see host_time_zone.h.
#include "host/host_time_zone.h"

#include <cstdlib>
#include <ctime>

void host_settle_time_zone() {
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 1);
    // localtime_r need not read TZ itself, so the zone is loaded here.
    tzset();
}
