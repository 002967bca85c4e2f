// The headless backend of --keys FILE: no terminal at all. The keys come
// from the script (handed out by keyboard.cpp), the screens go to the
// --screen-dump file (screen_dump.cpp), the speaker's tones become "tone"
// lines there, and nothing waits in real time.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/host_options.h"
#include "platform/keyboard.h"
#include "platform/screen_backends.h"

namespace {

int headless_open(std::string* error) {
    const std::string& path = host_options.keys_file;
    // Unattended: no key at all; a key wait no answer covers ends the run.
    if (path.empty()) {
        kbd_use_script({});
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the key script " + path + ": " + std::strerror(errno);
        return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read the key script " + path + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<uint16_t> keys;
    std::string why;
    if (kbd_parse_script(text.str(), &keys, &why) < 0) {
        *error = "key script " + path + ": " + why;
        return -1;
    }
    kbd_use_script(keys);
    return 0;
}

void headless_close() {}

void headless_refresh() {}

}  // namespace

const ScreenBackend screen_headless_backend = {
    "headless",      headless_open, headless_close, headless_refresh,
    nullptr,         screen_dump_tone, nullptr,     nullptr,
};
