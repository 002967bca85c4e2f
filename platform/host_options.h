// Options of the host program, taken off the front of argv before the
// installer sees its DOS command line. They say how the DOS machine is laid
// out on this host (drives, free space, memory, clock) and how the screen
// and keyboard are carried out (terminal, or a key script with screen
// dumps). A second record beside InstallState; nothing here is the
// installer's own state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct DriveOption {
    int drive;                      // 0 = A:
    std::vector<std::string> dirs;  // host directories; more than one: a changer
};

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
                                       // -1: the control-file layer's default
    std::string answers_file;          // --answers FILE: unattended, answers from FILE
    std::string save_answers_file;     // --save-answers FILE: record the answers given
    bool exit_status = false;          // --exit-status: the status tells how the run ended
    bool unconfined_programs = false;  // --unconfined-programs: a kit's programs run without
                                       // the sandbox (a kit the user trusts)
    long dos_time_limit = 600;         // --dos-time-limit SECONDS: a DOS program still running
                                       // after this long is stopped
};

extern HostOptions host_options;

// What host_options_parse decided.
enum HostParseResult {
    HOST_PARSE_RUN,      // go on with the installer; argv holds its command line
    HOST_PARSE_EXIT_0,   // --help or --version printed
    HOST_PARSE_ERROR,    // *error holds one line; exit status 2
};

// Takes the host options off the front of argv (argv[0] stays; "--" ends
// them) into host_options, leaving the DOS command line in *argc/*argv.
HostParseResult host_options_parse(int* argc, char*** argv, std::string* error);

// Applies host_options to the platform layer: drive mapping (or the
// documented defaults), free-space caps, memory, clock.
// 0, or -1 with *error set.
int host_options_apply(std::string* error);

// The value of --kit-key, in the installer and in both kit tools alike:
// "0x" (or "0X") and hexadecimal digits, or decimal digits; 0 to 255,
// leading zeros allowed ("0x5A", "0x005A" and "90" are one key). The key,
// or -1 when the text is not one.
int parse_kit_key(const char* text);
// The one complaint of all three programs about a value parse_kit_key
// refuses (without the program's name).
std::string kit_key_error(const std::string& value);

// The text of --help and --version.
std::string host_options_help(const char* program);
std::string host_options_version();
