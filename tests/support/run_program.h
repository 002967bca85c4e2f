// Running the real programs from tests: arguments, standard input, a
// working directory and a time limit in; exit status and both outputs out.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;       // exit status, or 128 + signal
    bool timed_out = false;
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs `program` (a path) with `args`, in `dir` (empty: the current one),
// stdin from `input`, killed after `timeout_s` seconds.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir = "", const std::string& input = "",
                          int timeout_s = 30);

// Paths of the built programs.
std::string start_binary();
std::string mkkit_binary();
std::string kitdump_binary();

// A fresh empty directory under the system's temporary folder, removed by
// the caller with remove_tree_host (or left for inspection).
std::string make_temp_dir(const std::string& tag);
void remove_tree_host(const std::string& dir);

// Whole-file helpers on host paths.
std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& data);
bool host_file_exists(const std::string& path);

// A text as a text-mode DOS file holds it: every LF preceded by CR.
std::string crlf(const std::string& text);
