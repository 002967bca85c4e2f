// The one record of the run's state, InstallState, which holds the parsed
// control file (its types are kit/control_file_types.h's). Every subsystem reads and writes these fields directly;
// the comment on each field says what it means and who sets it. Host
// options are a separate record (run/host_options.h).
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "kit/control_file_types.h"

struct InstallState {
    // Set at start-up from argument 0 (and argument 1).
    char source_letter;          // drive letter of the distribution, upper case
    int16_t source_drive;        // source_letter - 'A'
    char source_dir[80];         // distribution directory without drive; "" in a root

    ControlFile control;         // the parsed control file (load_control_file)

    // Set by the target dialog.
    char target_letter;          // 'C' until chosen
    int16_t target_drive;        // 2 until chosen
    int16_t network;             // 1: network version
    int16_t server;              // network version: 1 file server, 0 workstation

    // Set by the save dialog.
    int16_t save_previous;       // 1: keep the previous version
    char save_letter;            // drive of the kept version
    int16_t save_drive;
    char save_path[160];          // where it is kept, "C:\ZARP.99" (preserve_previous_version)

    // Set by the target analysis.
    int16_t workstation_paths;   // paths.dbf names the server disk (workstation update)
    int16_t install_kind;        // 0 undecided, 1 update, 2 fresh
    int16_t installed_version;   // version number of the installed product
    char version_text[10];       // decimal text of installed_version, maybe an answer letter
    int16_t newot_ready, newanal_ready, newbudg_ready;  // new-format data choices
    bool space_weighed;          // the free-space check ran: then the two below
    int32_t space_needed_kb;     // the kilobytes it asked for
    uint32_t space_found_kb;     // and the kilobytes it found free

    // Set by read_network_settings from the installed "paths.dbf"; both
    // start empty. The drive letter is the first character, the directory
    // starts at the third.
    char server_path[120];       // row "ДИСК СЕРВЕРА"
    char personnel_path[120];    // row "ПУТЬ К ЗЕЛВО-КАДРАМ"

    // The install loop's network workstation filter.
    int16_t dir_is_top, dir_is_shared;

    char detail_line[80];        // detail of the next report; written by its caller, read by report_error
    char entry_dir[80];          // directory of the entry being installed, no drive

    // Kept at start and given back at both ends.
    char* saved_path;            // value of PATH found at start, null when not taken
    DosCriticalHandler saved_critical_handler;
    bool critical_handler_installed;
    bool log_open;               // standard output is the log
    int16_t log_drive;           // the drive whose root holds the log (open_log)
};

extern InstallState install_state;

// Puts every field back to its initial value (start of a run, and tests).
void install_state_reset();
