// The installer's own command line: the host options of "start" taken off
// the front of argv before the installer sees its DOS command line, and
// what they say together. Each option's value is host_option_values.cpp's,
// the text of --help host_options_help.cpp's; the record they fill, and
// laying it out on the DOS layer, are run/host_options.h's.
#include "cli/host_options_parse.h"

#include <cstdio>

#include "cli/host_option_values.h"
#include "host/host_output.h"
#include "host/self_name.h"
#include "run/host_options.h"

namespace {

// What --verify, --repair and --uninstall take with them: each works from
// the installation's receipt, asks nothing, and verify changes nothing.
bool receipt_options_fit(const HostOptions& opts, std::string* error) {
    const std::string& prog = self_name();
    if (opts.receipt_use == ReceiptUse::none) {
        if (!opts.receipt_from_drive) return true;
        *error = prog + ": --receipt-from-drive goes with --verify, --repair or --uninstall";
        return false;
    }
    const char* use = opts.receipt_use == ReceiptUse::verify   ? "--verify"
                      : opts.receipt_use == ReceiptUse::repair ? "--repair"
                                                               : "--uninstall";
    const char* other = !opts.answers_file.empty()        ? "--answers"
                        : !opts.keys_file.empty()          ? "--keys"
                        : !opts.save_answers_file.empty()  ? "--save-answers"
                        : !opts.screen_dump_file.empty()   ? "--screen-dump"
                        : opts.dos_status                  ? "--dos-status"
                        : opts.recover                     ? "--recover"
                        : opts.dry_run && opts.receipt_use == ReceiptUse::verify ? "--dry-run"
                                                                                 : nullptr;
    if (other == nullptr) return true;
    *error = prog + ": " + use + " and " + other + " exclude each other: " +
             (opts.receipt_use == ReceiptUse::verify ? "verify writes nothing and asks nothing"
                                                     : "it takes its answers from the installation's receipt");
    return false;
}

}  // namespace

HostParseResult host_options_parse(int* argc, char*** argv, std::string* error) {
    bool plan_format_given = false;
    char** av = *argv;
    const std::string& prog = self_name();
    HostOptions opts;
    int i = 1;
    while (i < *argc) {
        std::string arg = av[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // The two short forms everyone tries first; a DOS argument that
        // reads so comes after "--".
        if (arg == "-h") arg = "--help";
        if (arg == "-V") arg = "--version";
        if (arg.compare(0, 2, "--") != 0) break;
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionRow* row = host_option_row(name);
        if (!row) {
            *error = prog + ": unknown option --" + name + " (see " + prog + " --help)";
            return HOST_PARSE_ERROR;
        }
        ++i;
        if (!row->take) {
            if (eq != std::string::npos) {
                *error = prog + ": --" + name + " takes no value";
                return HOST_PARSE_ERROR;
            }
            if (row->flag) opts.*(row->flag) = true;
            if (row->opt == Opt::help || row->opt == Opt::version) {
                // The text is what was asked for: lost on its way, it is a failure.
                host_output_checked();
                std::fputs((row->opt == Opt::help ? host_options_help(prog.c_str()) : host_options_version()).c_str(),
                           stdout);
                std::fflush(stdout);
                return HOST_PARSE_EXIT_0;
            }
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i < *argc) {
            value = av[i++];
        } else {
            *error = prog + ": --" + name + " needs a value (see " + prog + " --help)";
            return HOST_PARSE_ERROR;
        }
        std::string why;
        if (!row->take(value, &opts, &why)) {
            *error = prog + ": " + why;
            return HOST_PARSE_ERROR;
        }
        if (row->opt == Opt::plan_format) plan_format_given = true;
    }
    if (plan_format_given && !opts.dry_run && opts.receipt_use != ReceiptUse::verify) {
        *error = prog + ": --plan-format is the form of a dry run's plan or of --verify's report: give --dry-run "
                        "or --verify too";
        return HOST_PARSE_ERROR;
    }
    if (!receipt_options_fit(opts, error)) return HOST_PARSE_ERROR;
    // An unattended run has no keyboard to take a key script's keys.
    if (!opts.answers_file.empty() && !opts.keys_file.empty()) {
        *error = prog + ": --answers and --keys exclude each other: an unattended run takes no keys";
        return HOST_PARSE_ERROR;
    }
    // An unattended run's status is how its caller learns the outcome.
    if (!opts.answers_file.empty() && opts.dos_status) {
        *error = prog + ": --answers and --dos-status exclude each other: an unattended run's status says how "
                        "it ended";
        return HOST_PARSE_ERROR;
    }
    // A recovery asks nothing, installs nothing and plans nothing.
    if (opts.recover) {
        const char* other = !opts.answers_file.empty()        ? "--answers"
                            : !opts.keys_file.empty()         ? "--keys"
                            : !opts.save_answers_file.empty() ? "--save-answers"
                            : !opts.screen_dump_file.empty()  ? "--screen-dump"
                            : opts.dry_run                    ? "--dry-run"
                            : i < *argc                       ? "a distribution directory"
                                                              : nullptr;
        if (other != nullptr) {
            *error = prog + ": --recover only undoes what killed runs left on the drives: it takes no " + other;
            return HOST_PARSE_ERROR;
        }
    }
    // The installer's command line: argument 0, then what follows the options.
    int out = 1;
    for (int k = i; k < *argc; ++k) av[out++] = av[k];
    av[out] = nullptr;
    *argc = out;
    host_options = opts;
    return HOST_PARSE_RUN;
}
