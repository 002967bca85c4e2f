// The host program's main routine: the host options read and laid out,
// the answer file read, the signals taken, and the DOS command line made
// from argv for installer_main; the exit status of every early end.
#include "cli/host_main.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/host_option_values.h"
#include "cli/host_options_parse.h"
#include "dos/dos.h"
#include "driver/drive_recovery.h"
#include "driver/dry_run_plan.h"
#include "driver/host_setup.h"
#include "driver/startup.h"
#include "driver/uninstall.h"
#include "driver/verify.h"
#include "host/host_files.h"
#include "host/host_output.h"
#include "host/host_signals.h"
#include "host/host_time_zone.h"
#include "host/run_folder.h"
#include "run/answers.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/progress.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "text/cp866.h"

namespace {

// Argument 0 in its DOS form: where the program lies when that is inside a
// mapped drive (a kit carries it as START.EXE on diskette 1), else
// START.EXE in the current DOS directory.
std::string program_dos_path() {
    char host[4096];
    ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    std::string dos;
    if (n > 0) {
        host[n] = '\0';
        if (dos_host_to_dos_path(host, &dos) == 0) return dos;
    }
    char cwd[80];
    dos_getcwd(dos_get_drive(), cwd, sizeof cwd);
    dos = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":" + cwd;
    if (dos.back() != '\\') dos += '\\';
    return dos + "START.EXE";
}

// The --log given among the host options, or "": looked for in the words
// as the parser takes them, up to "--" or the first word that is no option.
std::string log_file_given(const std::vector<std::string>& args) {
    std::string file;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--" || a.compare(0, 2, "--") != 0) break;
        std::size_t eq = a.find('=');
        const OptionRow* row = host_option_row(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
        if (row == nullptr || row->take == nullptr || eq != std::string::npos) {
            if (row != nullptr && row->opt == Opt::log && eq != std::string::npos) file = a.substr(eq + 1);
            continue;
        }
        if (i + 1 >= args.size()) break;
        if (row->opt == Opt::log) file = args[i + 1];
        ++i;
    }
    return file;
}

// A host option refused: its line on standard error, and, where a support
// log was asked for and can be written, in it too with the end, so that
// the log says why the run never began.
void refused_options(const std::vector<std::string>& command_line, const std::string& error) {
    host_options.log_file = log_file_given(command_line);
    std::string unused;
    if (host_options.log_file.empty() || support_log_open(command_line, &unused) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    host_error_line(error);
    support_log_end(EXIT_HOST_OPTION);
    support_log_close();
}

}  // namespace

int host_main(int argc, char** argv) {
    dos_make_standard_descriptors();
    host_settle_time_zone();
    const std::vector<std::string> command_line(argv, argv + argc);
    std::string error;
    switch (host_options_parse(&argc, &argv, &error)) {
    case HOST_PARSE_EXIT_0:
        if (int lost = host_output_close()) {
            std::fprintf(stderr, "%s\n", host_output_line(lost).c_str());
            return EXIT_OUTPUT;
        }
        return 0;
    case HOST_PARSE_ERROR:
        refused_options(command_line, error);
        return 2;
    case HOST_PARSE_RUN:
        break;
    }
    // From here a signal is only noted: reading diskette images looks at it,
    // and the run then ends by it with the images' folders removed.
    host_install_signal_handlers();
    // What runs killed outright left in the temporary folder goes first.
    run_folder_sweep();
    if (support_log_open(command_line, &error) != 0) {
        host_error_line(error);
        return 2;
    }
    if (host_options_apply(&error) != 0) {
        host_error_line(error);
        host_exit(2);
    }
    support_log_drives();
    if (host_options.dry_run) progress_dry_run_begins();
    // --recover: what killed runs left is undone, and nothing else is done.
    if (host_options.recover) host_exit(recover_only());
    // --verify reads the receipt and the drives, and writes nothing.
    if (host_options.receipt_use == ReceiptUse::verify) host_exit(run_verify());
    // --uninstall works from the receipt alone, in a dry run's overlays too.
    if (host_options.receipt_use == ReceiptUse::uninstall) {
        int status = host_options.dry_run ? dry_run_start() : -1;
        host_exit(status >= 0 ? status : run_uninstall());
    }
    // An answer file with a fault refuses the run before anything is shown.
    if (answers_load(&error) != 0) {
        for (std::size_t at = 0; at <= error.size();) {
            std::size_t end = std::min(error.find('\n', at), error.size());
            host_error_line(error.substr(at, end - at));
            at = end + 1;
        }
        host_exit(host_options.dry_run ? dry_run_refused(EXIT_ANSWER_FAULT, error) : EXIT_ANSWER_FAULT);
    }
    // A dry run goes on in its overlays, or ends here.
    if (host_options.dry_run) {
        int status = dry_run_start();
        if (status >= 0) host_exit(status);
    }

    // The DOS command line: argument 0 is the program's DOS path.
    std::string program = program_dos_path();
    // The rest arrives in the host's UTF-8 and becomes CP866.
    std::vector<std::string> args{program};
    for (int i = 1; i < argc; ++i) args.push_back(utf8_to_cp866(argv[i]));
    std::vector<char*> dos_argv;
    for (std::string& a : args) dos_argv.push_back(a.data());
    dos_argv.push_back(nullptr);
    int status = installer_main(argc, dos_argv.data());
    host_exit(status);
}
