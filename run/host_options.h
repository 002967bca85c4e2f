// Options of the host program, taken off the front of argv before the
// installer sees its DOS command line (cli/host_options_parse.h reads
// them, driver/host_setup.h lays them out on the floors below, which never
// see this record). They say how the DOS machine is laid out on this host (drives,
// free space, memory, clock) and how the screen and keyboard are carried
// out (terminal, or a key script with screen dumps). A second record beside
// InstallState; nothing here is the installer's own state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "kit/signed_kit.h"

struct DriveOption {
    int drive;                      // 0 = A:
    std::vector<std::string> dirs;  // host directories; more than one: a changer
};

// What a run does with an installation's receipt instead of installing.
enum class ReceiptUse { none, verify, repair, uninstall };

struct HostOptions {
    std::vector<DriveOption> drives;  // --drive L=DIR[:DIR...], in order given
    std::vector<std::pair<int, long>> drive_free;  // --drive-free L=KB
    long dos_memory = -1;              // --dos-memory BYTES; -1: the default
    bool clock_frozen = false;         // --clock given
    std::time_t clock = 0;             // --clock YYYY-MM-DDTHH:MM:SS (local time)
    std::string keys_file;             // --keys FILE: headless, keys from FILE
    bool script_read = false;          // script_keys holds the file's keys
    std::vector<uint16_t> script_keys;
    std::string screen_dump_file;      // --screen-dump FILE
    bool quiet = false;                // --quiet: no speaker, no bell
    int kit_key = -1;                  // --kit-key 0xNN: the kit's scrambling key;
                                       // -1: the default of kit/kit_key.h
    std::string answers_file;          // --answers FILE: unattended, answers from FILE
    std::string save_answers_file;     // --save-answers FILE: record the answers given
    std::string log_file;              // --log FILE: the support log of the run
    bool dos_status = false;           // --dos-status: every end but a wrong call or
                                       // option exits 0, as on DOS
    bool unconfined_programs = false;  // --unconfined-programs: a kit's programs run without
                                       // the sandbox (a kit the user trusts)
    long program_time_limit = 600;     // --program-time-limit SECONDS (or --dos-time-limit): a
                                       // kit's program still running after this long is stopped
    bool dry_run = false;              // --dry-run: everything but a change to a drive; the plan
    bool plan_json = false;            // --plan-format json (else text)
    long wait_for_drive = 0;           // --wait-for-drive SECONDS: a drive another installation
                                       // holds is waited for this long (0: the run ends, 12)
    bool recover = false;              // --recover: only what killed runs left is undone
    std::vector<TrustedKey> trusted_keys;  // --trusted-key FILE, each read when given
    bool require_signature = false;    // --require-signature: a kit no trusted key verifies
                                       // is refused, even with no key known
    ReceiptUse receipt_use = ReceiptUse::none;  // --verify, --repair or --uninstall ROOT
    std::string receipt_root;          // that ROOT as given ("C:\ZELVO", UTF-8)
    bool receipt_from_drive = false;   // --receipt-from-drive: a drive's receipt the host has no copy of
};

extern HostOptions host_options;
