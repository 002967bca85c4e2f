// The installer's own command line: the host options in front of the DOS
// one, read into run/host_options.h's record, and the text of --help
// and --version.
#pragma once

#include <string>

// What host_options_parse decided.
enum HostParseResult {
    HOST_PARSE_RUN,      // go on with the installer; argv holds its command line
    HOST_PARSE_EXIT_0,   // --help or --version printed on the checked standard
                         // output (host/host_output.h), for the caller to close
    HOST_PARSE_ERROR,    // *error holds one line; exit status 2
};

// Takes the host options off the front of argv (argv[0] stays; "--" ends
// them) into host_options, leaving the DOS command line in *argc/*argv.
HostParseResult host_options_parse(int* argc, char*** argv, std::string* error);

// The text of --help and --version.
std::string host_options_help(const char* program);
std::string host_options_version();
