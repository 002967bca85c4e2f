// The program's own name for its messages, kept once at start-up.
#include "host/self_name.h"

#include <cstring>

#include "text/utf8.h"

namespace {
std::string name = "start";
}

void self_name_set(const char* argv0, const char* fallback) {
    const char* base = argv0 != nullptr ? std::strrchr(argv0, '/') : nullptr;
    base = base != nullptr ? base + 1 : argv0;
    // Every line it begins is UTF-8, --help and the man page made from it
    // too, whatever bytes the program's file name holds.
    name = utf8_repaired(base != nullptr && *base != '\0' ? base : fallback);
}

const std::string& self_name() { return name; }

std::string self_version_text() { return name + " " + ZEL_VERSION + "\n"; }
