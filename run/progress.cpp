// The progress lines of an unattended run, on standard error, which the
// log never takes (standard output is the log): one per step, and during
// long work how far it got.
#include "run/progress.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "host/host_files.h"
#include "host/long_work.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "text/cp866.h"
#include "text/text_format.h"

namespace {

// Smaller work is over before a line would help.
constexpr uint64_t kShownFrom = 1024 * 1024;
constexpr uint64_t kLineEveryMs = 1000;

struct Going {
    LongWorkKind kind = LONG_WORK_PROGRAM;
    std::string name;
    uint64_t done = 0;
    uint64_t last_line_ms = 0;  // the line before, or the start of the work
};
Going going;

}  // namespace

bool progress_shown() {
    bool unattended = !host_options.answers_file.empty() || host_options.receipt_use == ReceiptUse::repair ||
                      host_options.receipt_use == ReceiptUse::uninstall;
    return unattended && !host_options.quiet;
}

const char* progress_form(const char* real, const char* dry) { return host_options.dry_run ? dry : real; }

void progress_dry_run_begins() {
    host_error_line(self_name() + ": --dry-run: nothing is written on any drive; the plan of what the installation "
                                  "would do goes to standard output");
}

void progress_long_work(const LongWork& work) {
    if (!progress_shown() || work.kind == LONG_WORK_PROGRAM || work.total <= kShownFrom) return;
    uint64_t now = dos_elapsed_ms();
    bool same = work.kind == going.kind && going.name == work.name && work.done >= going.done;
    going.done = work.done;
    if (!same) {
        going.kind = work.kind;
        going.name = work.name;
        going.last_line_ms = now;
        return;
    }
    if (now - going.last_line_ms < kLineEveryMs) return;
    going.last_line_ms = now;
    unsigned percent = static_cast<unsigned>(std::min<uint64_t>(work.done, work.total) * 100 / work.total);
    const char* doing = work.kind == LONG_WORK_COPY ? "copying" : work.kind == LONG_WORK_CHECK ? "checking" : "unpacking";
    progress_line("%s %s: %u%%", doing, work.name, percent);
}

void progress_line(const char* format, ...) {
    if (!progress_shown()) return;
    std::string text;
    va_list args;
    va_start(args, format);
    text_vformat(&text, format, args);
    va_end(args);
    host_error_line(self_name() + ": " + cp866_to_utf8(text));
}
