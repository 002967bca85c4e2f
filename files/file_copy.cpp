// copy_distribution_file, unpack_archive and install_component_files: the
// distribution's files onto the target drive. Plain files are copied here
// through the DOS layer; archives go through the command processor
// (shell/command.h), which copies them and runs or extracts them. A
// signal that ends the run stops a copy between chunks and ends the run
// (run/shutdown.h) instead of a report.
#include "files/file_copy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_expect.h"
#include "files/kit_checks.h"
#include "files/path_helpers.h"
#include "host/host_signals.h"
#include "host/long_work.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/progress.h"
#include "run/run_notes.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "shell/command.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

// The DOS program took a buffer of the free memory less this for a plain
// copy, and copied nothing when it could not have one. The rule of
// whether a file is copied stays; the host copies at its own pace
// (dos_copy_file), whatever chunk the free memory would have given.
constexpr uint32_t kMemoryReserve = 5000;

// A plain copy is made under this name in the installation root and
// takes its own name only when whole: a file that is there is never
// copied again, so a copy cut off (a kill, a power cut) must not be
// there under the real name.
constexpr const char* kPartialFile = "partial.$$$";
// The same for a component file, in the root of the target drive.
constexpr const char* kComponentPartial = "\\partial.$$$";

constexpr const char* kAnswerFile = "echo.ech";
constexpr int kAnswerLines = 300;

const char* const always_files[] = {"\\zelvo.com", "\\zelvo.ovl", "\\zelvo._62", "\\zelvo.622", "\\logotip.pcx"};
const char* const initial_files[] = {"\\zelvo.ins", "\\zelvo.ovl", "\\zelvo.mem", "\\zelvo.me!"};

// The path of a distribution file in source_dir on the source drive.
std::string source_path(const char* name) {
    const InstallState& s = install_state;
    std::string path{s.source_letter, ':'};
    if (std::strcmp(s.source_dir, "\\") != 0) path += s.source_dir;
    return path + "\\" + name;
}

void set_detail(const char* name) {
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", name);
}

// The detail of a failed unpack: what stood in the way, after the
// archive's name: a refused program, or the entry that stopped it.
void set_failure_detail(const char* name, std::string stopped) {
    const char* why = nullptr;
    switch (command_refusal()) {
    case COMMAND_NO_SANDBOX: why = "программы комплекта без песочницы не запускаются"_866; break;
    case COMMAND_NO_EMULATOR: why = "программа DOS, а DOSBox не установлен"_866; break;
    case COMMAND_NOT_DOS_FILES:
        stopped += " - не файл DOS"_866;
        why = stopped.c_str();
        break;
    case COMMAND_NOT_REFUSED:
        if (!stopped.empty()) why = stopped.c_str();
        break;
    }
    if (why == nullptr) return set_detail(name);
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s: %s", name, why);
}

bool file_exists(const char* path) {
    DosFind find;
    return dos_findfirst(path, &find, DOS_A_NORMAL) == 0;
}

// One component file into a file beside it that takes the real name only
// when whole: the old file is there until the new one is. 0 copied or
// source missing (skipped), -1 when the copy cannot be made or put in
// place.
int copy_component(const char* from, const char* to) {
    // An installation root that is the drive's root ("\.\") names each
    // file twice: it is in place already.
    std::string from_full, to_full;
    if (dos_full_path(from, &from_full) == 0 && dos_full_path(to, &to_full) == 0 && from_full == to_full) return 0;
    dos_errno = 0;
    DosCopyStep failed = DOS_COPY_DONE;
    // A short copy is removed by the copy itself: it never passes for the file.
    if (dos_copy_file(from, kComponentPartial, DOS_COPY_BYTES, &failed) != 0)
        return failed == DOS_COPY_SOURCE ? 0 : -1;
    if (dos_replace(kComponentPartial, to) == 0) return 0;
    int saved = dos_errno;
    dos_remove(kComponentPartial);
    dos_errno = saved;
    return -1;
}

// The host's cause of a copy that failed, for its report: the copy's own,
// or for a copy that could not take its name the rename's.
void note_copy_cause(const char* partial, const char* name) {
    std::string cause = dos_copy_failure_cause();
    if (cause.empty()) {
        std::string host;
        if (dos_resolve(partial, DOS_RESOLVE_EXISTING, &host) != 0) host = cp866_to_utf8(partial);
        cause = "the copy " + utf8_escaped(host, true) + " could not take the name " + cp866_to_utf8(name) +
                " (DOS error " + std::to_string(dos_errno) + ")";
    }
    outcome_host_cause(cause);
}

// A component file that could not be written ends the run as a plain
// copy that fails does.
[[noreturn]] void component_not_copied(const char* file) {
    note_copy_cause(kComponentPartial, file);
    set_detail(file + 1);
    report_fatal(0x00B, plain);
}

}  // namespace

void copy_distribution_file(const char* name) {
    const InstallState& s = install_state;
    std::string destination_path = std::string{s.target_letter, ':'} + s.control.entries[0].name + name;
    std::string partial_path = std::string{s.target_letter, ':'} + s.control.entries[0].name + kPartialFile;
    std::string source_text = source_path(name);
    const char* destination = destination_path.c_str();
    const char* partial = partial_path.c_str();
    const char* source = source_text.c_str();
    if (file_exists(destination)) return;

    if (!file_exists(source)) return;
    if (dos_largest_free_block() <= kMemoryReserve) return;  // no buffer to be had

    std::vector<bool> exist;
    dos_expect_new({partial_path, destination_path}, {false, false}, &exist);  // one flush for both
    // Said before the work, so that a run killed during it names the file.
    support_log_line("copying " + cp866_to_utf8(source) + " to " + cp866_to_utf8(destination));
    DosCopyStep failed = DOS_COPY_DONE;
    bool ok = dos_copy_file(source, partial, DOS_COPY_BYTES, &failed) == 0;
    // A source that cannot be opened or a destination that cannot be
    // made: not copied, not reported, the installation goes on.
    if (!ok && (failed == DOS_COPY_SOURCE || failed == DOS_COPY_TARGET)) return;
    if (ok) ok = dos_rename(partial, destination) == 0;
    if (!ok && host_pending_signal()) {
        dos_remove(partial);
        end_if_signalled();
    }
    if (!ok) {
        // A full disk, a bad read or a failed rename: the partial file
        // goes, the run ends.
        note_copy_cause(partial, destination);
        int saved = dos_errno;
        dos_remove(partial);
        dos_errno = saved;
        kit_checks_failed();
        set_detail(name);
        report_fatal(0x00B, plain);
    }
    std::string full;
    if (dos_full_path(destination, &full) == 0) run_notes_plain(full, name);
    dos_printf("\n\nfile %s copied\n\n", name);
    progress_line(progress_form("copied %s to %s", "would copy %s to %s"), name, destination);
}

void unpack_archive(const char* name, char answer) {
    // Never unpack anywhere but in the entry's own directory.
    if (change_to_path(install_state.entry_dir) != 0) {
        set_detail(name);
        report_fatal(0x007, plain);
    }

    dos_remove(kAnswerFile);
    // The answer file is the one name the unpack makes in the entry's
    // directory itself: journaled ahead, as the extraction's are.
    std::vector<bool> exist;
    dos_expect_new({kAnswerFile}, {false}, &exist);
    // Its lines in one write: they cost the run one call, not one each.
    std::string lines;
    for (int i = 0; i < kAnswerLines; ++i) lines += std::string{answer, '\n'};
    DosFile* answers = dos_fopen(kAnswerFile, "wt");
    bool written = answers != nullptr && dos_fwrite(lines.data(), 1, lines.size(), answers) == lines.size();
    if (answers && dos_fclose(answers) != 0) written = false;
    if (!written) {
        // Without its answers an archive would keep or replace files
        // other than asked.
        dos_remove(kAnswerFile);
        set_detail(name);
        report_fatal(0x007, plain);
    }

    char program[13];
    std::size_t base = std::strcspn(name, ".");
    if (base > 8) base = 8;
    std::snprintf(program, sizeof program, "%.*s.exe", static_cast<int>(base), name);
    // The archive is unpacked where it lies on the kit: its copy reads it
    // and writes nothing, and the program command reads it from there.
    // Nothing of the entry's directory but the answer file is touched.
    run_command_in_place(source_path(name), program);
    std::string command = "copy " + source_path(name);
    std::string here;
    if (dos_full_path(".", &here) == 0)
        support_log_line("unpacking " + cp866_to_utf8(source_path(name)) + " with answer " + answer + " in " +
                         cp866_to_utf8(here));
    int result = run_command(command.c_str());
    dos_printf("copy return = %d(%d)\n", result, dos_errno);
    if (result != 0 && host_pending_signal()) {
        run_command_in_place_end();
        dos_remove(kAnswerFile);
        end_if_signalled();
    }
    if (result != 0) {
        run_command_in_place_end();
        outcome_host_cause(dos_copy_failure_cause());
        dos_remove(kAnswerFile);
        kit_checks_failed();
        set_detail(name);
        report_fatal(0x00B, plain);
    }
    dos_printf("copy return = %d(%d)\n", result, dos_errno);

    command = std::string(program) + "<< " + kAnswerFile;
    result = run_command(command.c_str());
    run_command_in_place_end();
    dos_printf("copy return = %d(%d)\n", result, dos_errno);
    ArchiveNote note;
    note.name = name;
    note.answer = answer;
    // The paths move into the note: an archive of many files is not held
    // twice over.
    std::vector<CommandEntry> entries = run_command_take_entries();
    std::size_t kept = 0;
    for (const CommandEntry& e : entries) kept += e.kept;
    note.written.reserve(entries.size() - kept);
    note.kept.reserve(kept);
    for (CommandEntry& e : entries) (e.kept ? note.kept : note.written).push_back(std::move(e.path));
    entries = {};

    // The entry that stopped it, when the extractor names one.
    std::string stopped = run_command_failed_entry();
    dos_remove(kAnswerFile);
    // Stopped by a signal: the run ends by it, not by a failed unpack.
    end_if_signalled();
    if (result != 0) {
        kit_checks_failed();
        set_failure_detail(name, stopped);
        // The installer's own reason for stopping it, which DOS has no words
        // for, and the archive's or the program's own.
        std::string cause = run_command_failure_cause();
        std::string kit_file;
        if (dos_resolve(source_path(name).c_str(), DOS_RESOLVE_EXISTING, &kit_file) == 0)
            cause += (cause.empty() ? "" : "; ") + std::string("the kit's file ") + utf8_escaped(kit_file, true);
        outcome_host_cause(cause);
        report_fatal(0x007, plain);
    }
    if (dos_full_path(".", &note.directory) == 0) run_notes_archive(std::move(note));
}

bool component_file_name(const char* name) {
    for (const char* file : always_files)
        if (ascii_equal_nocase(file + 1, name)) return true;
    for (const char* file : initial_files)
        if (ascii_equal_nocase(file + 1, name)) return true;
    return false;
}

int install_component_files(const char* root, const std::set<std::string>* only) {
    dos_set_drive(install_state.target_drive);
    dos_chdir("\\");
    auto wanted = [&](const char* file) {
        std::string full;
        return only == nullptr || (dos_full_path(file, &full) == 0 && only->count(full) != 0);
    };
    for (const char* file : always_files)
        if (wanted(file) && copy_component((std::string(root) + (file + 1)).c_str(), file) != 0)
            component_not_copied(file);
    if (file_exists("zelvo.ins")) return 1;
    for (const char* file : initial_files)
        if (wanted(file) && copy_component((std::string(root) + (file + 1)).c_str(), file) != 0)
            component_not_copied(file);
    return 0;
}
