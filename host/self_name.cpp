// The program's own name for its messages, kept once at start-up.
#include "host/self_name.h"

#include <cstring>

namespace {
std::string name = "start";
}

void self_name_set(const char* argv0, const char* fallback) {
    const char* base = argv0 != nullptr ? std::strrchr(argv0, '/') : nullptr;
    base = base != nullptr ? base + 1 : argv0;
    name = base != nullptr && *base != '\0' ? base : fallback;
}

const std::string& self_name() { return name; }

std::string self_version_text() { return name + " " + ZEL_VERSION + "\n"; }
