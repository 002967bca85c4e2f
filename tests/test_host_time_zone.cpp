// The run's time zone is settled once: TZ names /etc/localtime when the
// user left it unset, so that the C library stops looking at the file for
// every local time an archive's entries need; a TZ the user gave stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "host/host_time_zone.h"

namespace {

// Local times of moments in winter and in summer, as one text.
std::string local_times() {
    std::string out;
    for (std::time_t t : {std::time_t{0}, std::time_t{915148800}, std::time_t{1783000000}, std::time_t{1798994472}}) {
        struct tm tm {};
        localtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z|", &tm);
        out += text;
    }
    return out;
}

}  // namespace

TEST(HostTimeZone, AnUnsetZoneNamesTheSystemsFileAndLocalTimeStaysTheSame) {
    EXPECT_EXIT(
        {
            unsetenv("TZ");
            tzset();
            std::string before = local_times();
            host_settle_time_zone();
            const char* tz = std::getenv("TZ");
            bool ok = tz != nullptr && std::string(tz) == ":/etc/localtime" && local_times() == before;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostTimeZone, AZoneTheUserSetStays) {
    for (const char* given : {"UTC", "Asia/Tokyo", "EST5EDT", ""}) {
        SCOPED_TRACE(given);
        EXPECT_EXIT(
            {
                setenv("TZ", given, 1);
                tzset();
                std::string before = local_times();
                host_settle_time_zone();
                const char* tz = std::getenv("TZ");
                std::_Exit(tz != nullptr && std::string(tz) == given && local_times() == before ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
