// The frame mkkit and kitdump share: the name they were started by, the
// options they both take (--kit-key, --help, --version), their lines on
// standard error, and the exit, where whatever the file system library
// throws becomes one line and status 1. Each tool's own work is its own.
#pragma once

#include <string>

// The statuses of a tool besides 0.
enum ToolStatus {
    TOOL_FAILED = 1,      // a damaged file, a faulty kit, a failed build
    TOOL_WRONG_CALL = 2,  // a wrong option or argument
    TOOL_OUTPUT_LOST = 8, // the listing, --help or --version could not be
                          // written to standard output
};

// Sets the program's name from argv[0] (fallback without one) and runs
// run(argc, argv); its status, or TOOL_FAILED after an exception, which is
// named on standard error. What the tool printed on standard output is
// what it was asked for: when it did not all arrive (a full disk, a closed
// pipe), the status is TOOL_OUTPUT_LOST, whatever run gave, and one line
// on standard error says why.
int tool_main(int argc, char** argv, const char* fallback, int (*run)(int argc, char** argv));

// "NAME: what (see NAME --help)" on standard error; TOOL_WRONG_CALL.
int tool_usage_error(const std::string& what);
// "NAME: what" on standard error; TOOL_FAILED.
int tool_fail(const std::string& what);

// The value of --kit-key (null when it is missing) made the key in force;
// 0, or TOOL_WRONG_CALL once complained.
int tool_kit_key(const char* value);

// The options every tool answers the same: -h and --help print the text
// print_usage prints, -V and --version the version. True when word is one
// of them, with *status the status to end with.
bool tool_help_or_version(const std::string& word, void (*print_usage)(), int* status);
