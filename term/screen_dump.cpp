// Screen dumps (--screen-dump FILE): one block per key wait with the text,
// the attributes and the cursor of the buffer, and a "tone HZ MS" line for
// every speaker tone between the blocks. A test compares these blocks with
// the screens it expects; with --clock every run writes the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/self_name.h"
#include "term/screen.h"
#include "text/cp866.h"

namespace {

struct DumpState {
    std::FILE* file = nullptr;  // open while --screen-dump is in force
    std::string path;
    unsigned waits = 0;         // blocks written so far
};
DumpState dump;

// A dump that cannot be written (a full disk) leaves whoever reads it
// with screens missing: the run cannot go on unseen, so it ends here, as
// a used-up key script does.
[[noreturn]] void dump_failed(int error) {
    std::string path = dump.path;
    // Gone first, so that nothing of the close below writes to it again.
    std::fclose(dump.file);
    dump.file = nullptr;
    screen_close();
    std::fprintf(stderr, "%s: cannot write the screen dump %s: %s\n", self_name().c_str(), path.c_str(),
                 std::strerror(error));
    std::fflush(stderr);
    std::exit(3);
}

void write_text(const std::string& text) {
    if (!dump.file) return;
    errno = 0;
    std::size_t n = std::fwrite(text.data(), 1, text.size(), dump.file);
    // Each block reaches the file at once: a run that is killed or ends
    // through a fatal path still leaves every screen it showed.
    if (std::fflush(dump.file) != 0 || n != text.size()) dump_failed(errno ? errno : EIO);
}

}  // namespace

std::string screen_dump_block(unsigned wait_number) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "=== wait " + std::to_string(wait_number) + " ===\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) out += cp866_glyph_utf8(screen.cells[r][c].ch);
        out += '\n';
    }
    out += "--- attributes ---\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            uint8_t a = screen.cells[r][c].attr;
            out += hex[a >> 4];
            out += hex[a & 15];
        }
        out += '\n';
    }
    out += "cursor " + std::to_string(screen.cursor_row) + " " + std::to_string(screen.cursor_col) +
           (screen.cursor_visible ? " shown\n" : " hidden\n");
    return out;
}

int screen_dump_open(const std::string& path, std::string* error) {
    screen_dump_close();
    dump.file = std::fopen(path.c_str(), "wb");
    if (!dump.file) {
        *error = "cannot write the screen dump " + path + ": " + std::strerror(errno);
        return -1;
    }
    dump.path = path;
    dump.waits = 0;
    return 0;
}

void screen_dump_close() {
    if (dump.file) std::fclose(dump.file);
    dump.file = nullptr;
}

bool screen_dump_is_open() { return dump.file != nullptr; }

void screen_dump_wait() {
    if (!dump.file) return;
    write_text(screen_dump_block(++dump.waits));
}

void screen_dump_tone(int hz, int ms) {
    if (!dump.file) return;
    write_text("tone " + std::to_string(hz) + " " + std::to_string(ms) + "\n");
}
