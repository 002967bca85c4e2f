// The progress lines of an unattended run, on standard error, which the
// log never takes (standard output is the log).
#include "run/progress.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/cp866.h"
#include "platform/host_files.h"
#include "platform/host_options.h"
#include "platform/self_name.h"

bool progress_shown() { return !host_options.answers_file.empty() && !host_options.quiet; }

void progress_line(const char* format, ...) {
    if (!progress_shown()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    host_error_line(self_name() + ": " + cp866_to_utf8(text));
}
