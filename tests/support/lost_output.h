// Running a real program whose standard output cannot take what it
// writes: a full device (/dev/full), or a pipe whose reader has gone
// before the first byte (a closed pipe, as `prog | true` gives).
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

enum class LostOutput { full_device, closed_pipe };

// Runs `program` with `args` in `dir`, standard output as `lost` says,
// SIGPIPE at its default as a shell leaves it; standard error and the
// exit status come back (out stays empty).
ProgramResult run_program_losing_output(const std::string& program, const std::vector<std::string>& args,
                                        LostOutput lost, const std::string& dir = "", int timeout_s = 60);

// "/dev/full" or "closed pipe", for messages.
const char* lost_output_name(LostOutput lost);
