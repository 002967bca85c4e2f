// What a started program writes on its standard output and standard
// error, into the log as it stands: its first megabyte. The rest is read
// and dropped, so that the program never blocks on a full pipe and the
// log cannot fill the drive; one line then says how much was dropped.
// The last few kilobytes are kept besides, kept or dropped, for the
// run's own reports. Where the bytes come from (a pipe, the DOS
// emulator's file) is the caller's.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "dos/dos_internal.h"
#include "shell/command.h"
#include "shell/command_internal.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

constexpr uint64_t kKept = 1u << 20;
constexpr std::size_t kTail = 4096;
// What a report quotes of a program's output at most.
constexpr int kLastLines = 5;
constexpr std::size_t kLastBytes = 400;

struct Output {
    uint64_t kept = 0;
    uint64_t cut = 0;
    char last = '\n';  // the last byte kept
    std::string tail;
};
Output output;

}  // namespace

void command_output_begin() { output = Output{}; }

void command_output_take(const char* bytes, std::size_t n) {
    if (n == 0) return;
    std::size_t keep = output.kept >= kKept ? 0 : static_cast<std::size_t>(std::min<uint64_t>(n, kKept - output.kept));
    if (keep > 0) {
        // As the program wrote it: no line ends are changed; after the
        // log's own lines that wait.
        dos_stdout_flush();
        dos_write_all(1, bytes, keep);
        output.kept += keep;
        output.last = bytes[keep - 1];
    }
    output.cut += n - keep;
    if (n >= kTail) {
        output.tail.assign(bytes + n - kTail, kTail);
    } else {
        output.tail.append(bytes, n);
        if (output.tail.size() > kTail) output.tail.erase(0, output.tail.size() - kTail);
    }
}

void command_output_take_back(void*, const char* bytes, std::size_t n) { command_output_take(bytes, n); }

void command_output_end() {
    if (output.cut == 0) return;
    if (output.last != '\n') command_log("%s", "");
    command_log("[output cut: %" PRIu64 " bytes not kept]", output.cut);
}

const std::string& run_command_program_output() { return output.tail; }

std::string command_output_last_lines(bool cp866) {
    std::string tail = output.tail;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    std::size_t start = 0, pos = tail.size();
    for (int n = 0; n < kLastLines; ++n) {
        std::size_t nl = pos == 0 ? std::string::npos : tail.rfind('\n', pos - 1);
        if (nl == std::string::npos) {
            start = 0;
            break;
        }
        pos = nl;
        start = nl + 1;
    }
    tail.erase(0, start);
    if (tail.size() > kLastBytes) {
        std::size_t cut = tail.size() - kLastBytes;
        // Not inside a character.
        while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
        tail = tail.substr(cut);
    }
    return utf8_escaped(cp866 ? cp866_to_utf8(tail) : tail);
}
