// The run's time zone, settled once at its start. With TZ unset the C
// library looks at /etc/localtime again at every conversion of a local
// time that mktime makes (libarchive makes several for each entry of a
// ZIP); TZ naming that very file keeps the same zone, and the library then
// reads it once. Local time itself (the DOS clock, file dates) is the
// same either way.
#pragma once

// Sets TZ to ":/etc/localtime" when it is not set at all; a TZ the user
// set, empty included, stays as it is.
void host_settle_time_zone();
