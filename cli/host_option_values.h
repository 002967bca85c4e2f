// The host options one by one: the table of their names, and for each one
// that takes a value the routine that checks it and takes it into the
// record. The walk along argv, and what the options say together, are
// host_options_parse.cpp's.
#pragma once

#include <string>

#include "run/host_options.h"

enum class Opt {
    drive, drive_free, dos_memory, clock, keys, screen_dump, kit_key, answers, save_answers,
    exit_status, dos_status, quiet, help, version, unconfined_programs, program_time_limit, dos_time_limit, log,
    dry_run, plan_format, wait_for_drive, recover, trusted_key, require_signature,
    verify, repair, uninstall, receipt_from_drive,
    count  // the number of options
};

// Takes an option's value into *opts; false with *why set (without the
// program's name).
using OptionTaker = bool (*)(const std::string& value, HostOptions* opts, std::string* why);

struct OptionRow {
    const char* name;         // without the leading "--"
    Opt opt;
    OptionTaker take;         // for an option with a value; else null
    bool HostOptions::*flag;  // the switch an option without a value sets; may be null
};

// The row of the option called name, or null.
const OptionRow* host_option_row(const std::string& name);
