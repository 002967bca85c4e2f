// The frame mkkit and kitdump share: name, common options, complaints
// and the exit. What each tool does is mkkit.cpp's and kitdump.cpp's.
#include "tools/tool_frame.h"

#include <cstdio>
#include <exception>

#include "host/host_output.h"
#include "host/self_name.h"
#include "kit/kit_key.h"

int tool_main(int argc, char** argv, const char* fallback, int (*run)(int argc, char** argv)) {
    self_name_set(argc > 0 ? argv[0] : nullptr, fallback);
    host_output_checked();
    int status;
    // Whatever the file system throws at the library routines is one line
    // and a failure, never an abort.
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        status = tool_fail(e.what());
    }
    if (int lost = host_output_close()) {
        std::fprintf(stderr, "%s\n", host_output_line(lost).c_str());
        return TOOL_OUTPUT_LOST;
    }
    return status;
}

int tool_usage_error(const std::string& what) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", self_name().c_str(), what.c_str(), self_name().c_str());
    return TOOL_WRONG_CALL;
}

int tool_fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", self_name().c_str(), what.c_str());
    return TOOL_FAILED;
}

int tool_kit_key(const char* value) {
    int key = parse_kit_key(value);
    if (key < 0) return tool_usage_error(kit_key_error(value != nullptr ? value : ""));
    kit_key_set(key);
    return 0;
}

bool tool_help_or_version(const std::string& word, void (*print_usage)(), int* status) {
    if (word == "-h" || word == "--help") {
        print_usage();
    } else if (word == "-V" || word == "--version") {
        std::fputs(self_version_text().c_str(), stdout);
    } else {
        return false;
    }
    *status = 0;
    return true;
}
