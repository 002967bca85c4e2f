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
    int pid = -1;          // the process it ran as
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

// The processes (not zombies) whose command line holds `token`: what a
// test's program left running, whatever namespace it is in.
std::vector<int> processes_with(const std::string& token);
// The process whose program file is `path` (links resolved), -1 when
// none runs: a program a test started in a thread of its own, to signal.
int process_of_program(const std::string& path);
// True when a process with `token` in its command line still runs 5 s on
// (it is then killed).
bool runs_on(const std::string& token);
// A number of seconds for sleep: `whole` and a fraction no other test
// uses, so that processes_with finds that sleep.
std::string sleep_token(int whole);
