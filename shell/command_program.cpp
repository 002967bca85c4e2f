// "PROG< FILE": PROG is looked up from the DOS current directory. An
// archive the in-process extractor reads is extracted by it, the first
// letter of FILE answering every "replace?" question. A host executable
// (ELF, or a script starting with "#!") and a DOS program (a file starting
// with "MZ" that is no such archive) are started: each in a scratch
// directory of its own holding only a copy of itself and of FILE, inside
// the sandbox (a DOS program in DOSBox there), with FILE as standard input
// and the log as standard output. Once it and everything it started are
// gone, what it made is moved into the current directory, the answer
// letter deciding about files that are there. Where no sandbox can be
// made the program is not started, unless the user trusts the kit
// (--unconfined-programs): it then runs without one, its writes confined
// by Landlock where the kernel offers it.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/sandbox.h"
#include "host/self_name.h"
#include "shell/command.h"
#include "shell/command_internal.h"
#include "text/cp866.h"

namespace {

struct Refusal {
    CommandRefusal why = COMMAND_NOT_REFUSED;
    std::string line;  // for standard error, kept for the end of the run
};
Refusal refusal;

CommandSetup setup;

enum class Kind { host, dos };

// The first bytes of a file, the file position back at its start.
std::string head_bytes(int fd, std::size_t n) {
    std::string s(n, '\0');
    ssize_t got;
    do got = host_calls.read(fd, s.data(), n);
    while (got < 0 && errno == EINTR);
    s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    host_calls.lseek(fd, 0, SEEK_SET);
    return s;
}

bool is_host_executable(const std::string& head) {
    return head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0;
}

void refuse(CommandRefusal why, const std::string& program, const std::string& cause) {
    refusal.why = why;
    dos_errno = DOS_ENOEXEC;
    command_log("%s not started: %s", program.c_str(), cause.c_str());
    if (!refusal.line.empty()) return;  // the first one says it
    refusal.line =
        self_name() + ": the kit's program " + cp866_to_utf8(command_dos_leaf(program)) + " was not started: " + cause;
    if (why == COMMAND_NO_SANDBOX)
        refusal.line += "; --unconfined-programs runs the kit's programs without a sandbox, for a kit you trust";
}

int start_program(Kind kind, const std::string& program, int program_fd, int input_fd, const std::string& input,
                  bool replace) {
    std::string why;
    if (kind == Kind::dos && command_dosbox_binary().empty()) {
        refuse(COMMAND_NO_EMULATOR, program, "it is a DOS program, and DOSBox (dosbox) is not installed");
        return 1;
    }
    dos_stdout_flush();  // the sandbox's check may write to standard output
    if (!setup.unconfined_programs && sandbox_check(&why) != 0) {
        refuse(COMMAND_NO_SANDBOX, program, "no sandbox can be made here (" + why + ")");
        return 1;
    }
    std::string program_host = dos_name_to_host(command_dos_leaf(program));
    std::string input_host = dos_name_to_host(command_dos_leaf(input));
    CommandScratch scratch;
    if (command_scratch_make(&scratch, kind == Kind::dos) != 0 ||
        command_scratch_copy_in(scratch.work_fd, program_fd, program_host, 0700) != 0 ||
        (input_host != program_host && command_scratch_copy_in(scratch.work_fd, input_fd, input_host, 0600) != 0)) {
        int saved = errno;
        command_scratch_remove(&scratch);
        dos_fail_host(saved);
        command_log("%s cannot be started: no directory to run it in: %s", program.c_str(), std::strerror(saved));
        return 1;
    }
    CommandRun run;
    run.dos = kind == Kind::dos;
    run.boxed = !setup.unconfined_programs;
    run.program = program;
    run.program_host = program_host;
    run.input = input;
    run.input_fd = input_fd;
    run.time_limit_s = setup.program_time_limit;
    int result = command_run_in_scratch(run, scratch);
    // Only a program that did its work is taken at its word.
    if (result == 0) {
        std::string entry;
        if (command_take_in(scratch.work_fd, {program_host, input_host}, replace, program, &entry) != 0) {
            result = 1;
            if (!entry.empty()) {
                refusal.why = COMMAND_NOT_DOS_FILES;
                bool ok = true;
                std::string dos_path = utf8_to_cp866(entry, &ok);
                if (!ok) dos_path = entry;
                for (char& c : dos_path)
                    if (c == '/') c = '\\';
                command_note_failed_entry(dos_path);
            }
        }
    }
    int saved = dos_errno;
    command_scratch_remove(&scratch);
    dos_errno = saved;
    return result;
}

}  // namespace

std::string command_dos_leaf(const std::string& path) {
    std::string full;
    if (dos_full_path(path.c_str(), &full) != 0) return path;
    return full.substr(full.rfind('\\') + 1);
}

int command_run_program(const std::string& program, const std::string& input) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int in = dos_open_host(input.c_str(), rd);
    if (in < 0) {
        command_log("File not found - %s", input.c_str());
        return 1;
    }
    // The archive unpacked where it lies is read from where its copy read
    // it; any other program is looked up in the current directory.
    const CommandInPlace& place = command_in_place();
    std::string full;
    bool in_place = place.active && place.fd >= 0 && dos_full_path(program.c_str(), &full) == 0 && full == place.program;
    int prog = in_place ? -1 : dos_open_host(program.c_str(), rd);
    if (!in_place && prog < 0) {
        int saved = dos_errno;
        host_close_quietly(in);
        dos_errno = saved;
        command_log("Bad command or file name");
        return 1;
    }
    // A copy the kit's signed list checked is read from what the check
    // read, never again from the copy, which others may write meanwhile.
    int own = in_place ? place.fd : dos_private_copy_for(prog);
    if (own == -2) {
        host_close_quietly(prog);
        host_close_quietly(in);
        dos_private_copy_drop();
        command_log("%s is no longer the copy that was checked against the kit's signed list", program.c_str());
        return 1;
    }
    int read_fd = own >= 0 ? own : prog;
    struct stat own_file {};
    bool own_known = in_place ? true : host_calls.fstat(prog, &own_file) == 0;
    if (in_place) own_file = place.st;
    std::string answer = head_bytes(in, 1);
    bool replace = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
    std::string head = head_bytes(read_fd, 4);
    int result;
    if (is_host_executable(head)) {
        result = start_program(Kind::host, program, read_fd, in, input, replace);
    } else {
        result = command_extract(read_fd, own_known ? &own_file : nullptr, program, replace, in_place);
        if (result == 1 && head.compare(0, 2, "MZ") == 0) {
            result = start_program(Kind::dos, program, read_fd, in, input, replace);
        } else if (result == 1) {
            dos_errno = DOS_ENOEXEC;
            command_log("%s is neither a program nor an archive", program.c_str());
        }
    }
    if (!in_place) dos_private_copy_drop();
    host_close_quietly(prog);
    host_close_quietly(in);
    // The reason the extractor or the take-in gave last, in host terms, where
    // nothing said more.
    if (result != 0 && !command_failure_cause_noted() && !command_last_logged().empty())
        command_note_failure_cause(cp866_to_utf8(command_last_logged()));
    return result;
}

void command_refusal_clear() { refusal.why = COMMAND_NOT_REFUSED; }

CommandRefusal command_refusal() { return refusal.why; }

const std::string& command_refusal_line() { return refusal.line; }

void command_setup(const CommandSetup& given) { setup = given; }

void command_reset() {
    refusal = Refusal{};
    setup = CommandSetup{};
    sandbox_reset();
}
