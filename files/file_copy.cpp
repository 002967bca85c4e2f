// copy_distribution_file, unpack_archive and install_component_files: the
// distribution's files onto the target drive. Plain files are copied here
// through the DOS layer; archives go through the command processor
// (platform/command.h), which copies them and runs or extracts them. A
// signal that ends the run stops a copy between chunks and ends the run
// (run/shutdown.h) instead of a report.
#include "files/file_copy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "files/path_helpers.h"
#include "platform/ascii_text.h"
#include "platform/cp866.h"
#include "messages/report_error.h"
#include "platform/command.h"
#include "platform/dos.h"
#include "platform/long_work.h"
#include "run/install_state.h"
#include "run/progress.h"
#include "run/run_notes.h"
#include "run/shutdown.h"

namespace {

// The largest chunk of a plain copy, and what is left free beside a
// smaller one.
constexpr uint32_t kChunk = 64000;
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

// The detail of an archive whose program was refused: what stood in the
// way, after its name.
void set_refusal_detail(const char* name) {
    std::string entry;
    const char* why = nullptr;
    switch (command_refusal(&entry)) {
    case COMMAND_NO_SANDBOX: why = "программы комплекта без песочницы не запускаются"_866; break;
    case COMMAND_NO_EMULATOR: why = "программа DOS, а DOSBox не установлен"_866; break;
    case COMMAND_NOT_DOS_FILES:
        entry += " - не файл DOS"_866;
        why = entry.c_str();
        break;
    case COMMAND_NOT_REFUSED: break;
    }
    if (why == nullptr) return set_detail(name);
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s: %s", name, why);
}

bool file_exists(const char* path) {
    DosFind find;
    return dos_findfirst(path, &find, DOS_A_NORMAL) == 0;
}

// Reads `size` bytes and writes them; false when either falls short.
bool move_chunk(DosFile* in, DosFile* out, char* buffer, std::size_t size) {
    if (size == 0) return true;
    std::size_t got = dos_fread(buffer, 1, size, in);
    return got == size && dos_fwrite(buffer, 1, got, out) == got;
}

// One component file, byte by byte, into a file beside it that takes the
// real name only when whole: the old file is there until the new one is.
// 0 copied or source missing (skipped), -1 when the copy cannot be made
// or put in place.
int copy_component(const char* from, const char* to) {
    // An installation root that is the drive's root ("\.\") names each
    // file twice: it is in place already.
    std::string from_full, to_full;
    if (dos_full_path(from, &from_full) == 0 && dos_full_path(to, &to_full) == 0 && from_full == to_full) return 0;
    DosFile* in = dos_fopen(from, "rb");
    if (!in) return 0;
    dos_errno = 0;
    DosFile* out = dos_fopen(kComponentPartial, "wb");
    if (!out) {
        dos_fclose(in);
        return -1;
    }
    bool ok = true;
    long moved = 0;
    for (int c; ok && (c = dos_fgetc(in)) != EOF;) {
        ok = dos_fputc(c, out) != EOF;
        if (++moved % kChunk == 0 && dos_pending_signal()) ok = false;
    }
    dos_fclose(in);
    if (dos_fclose(out) != 0) ok = false;
    if (ok && dos_replace(kComponentPartial, to) == 0) return 0;
    int saved = dos_errno;
    dos_remove(kComponentPartial);
    dos_errno = saved;
    return -1;
}

// A component file that could not be written ends the run as a plain
// copy that fails does.
[[noreturn]] void component_not_copied(const char* file) {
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

    DosFind find;
    if (dos_findfirst(source, &find, DOS_A_NORMAL) != 0) return;
    uint32_t size = find.size;

    uint32_t free = dos_largest_free_block();
    uint32_t chunk = free >= kChunk ? kChunk : free > kMemoryReserve ? free - kMemoryReserve : 0;
    if (chunk == 0) return;
    char* buffer = static_cast<char*>(std::malloc(chunk));
    if (!buffer) return;

    DosFile* in = dos_fopen(source, "rb");
    if (!in) {
        std::free(buffer);
        return;
    }
    DosFile* out = dos_fopen(partial, "wb");
    if (!out) {
        dos_fclose(in);
        std::free(buffer);
        return;
    }
    bool ok = true;
    // Between chunks the run shows that it lives (the clock, the progress),
    // and a signal that ends it stops the copy.
    for (uint32_t i = 0, full = size / chunk; ok && i < full; ++i)
        ok = long_work_tick({LONG_WORK_COPY, name, uint64_t{i} * chunk, size}) && move_chunk(in, out, buffer, chunk);
    if (ok)
        ok = long_work_tick({LONG_WORK_COPY, name, uint64_t{size / chunk} * chunk, size}) &&
             move_chunk(in, out, buffer, size % chunk);
    dos_fclose(in);
    if (dos_fclose(out) != 0) ok = false;
    std::free(buffer);
    if (ok) ok = dos_rename(partial, destination) == 0;
    if (!ok && dos_pending_signal()) {
        dos_remove(partial);
        end_if_signalled();
    }
    if (!ok) {
        // A full disk, a bad read or a failed rename: the partial file
        // goes, the run ends.
        int saved = dos_errno;
        dos_remove(partial);
        dos_errno = saved;
        set_detail(name);
        report_fatal(0x00B, plain);
    }
    dos_printf("\n\nfile %s copied\n\n", name);
    progress_line("copied %s to %s", name, destination);
}

void unpack_archive(const char* name, char answer) {
    // Never unpack anywhere but in the entry's own directory.
    if (change_to_path(install_state.entry_dir) != 0) {
        set_detail(name);
        report_fatal(0x007, plain);
    }

    dos_remove(kAnswerFile);
    DosFile* answers = dos_fopen(kAnswerFile, "wt");
    bool written = answers != nullptr;
    for (int i = 0; written && i < kAnswerLines; ++i) written = dos_fprintf(answers, "%c\n", answer) == 2;
    if (answers && dos_fclose(answers) != 0) written = false;
    if (!written) {
        // Without its answers an archive would keep or replace files
        // other than asked.
        dos_remove(kAnswerFile);
        set_detail(name);
        report_fatal(0x007, plain);
    }

    std::string command = "copy " + source_path(name);
    int result = run_command(command.c_str());
    dos_printf("copy return = %d(%d)\n", result, dos_errno);
    if (result != 0 && dos_pending_signal()) {
        dos_remove(kAnswerFile);
        end_if_signalled();
    }
    if (result != 0) {
        dos_remove(kAnswerFile);
        set_detail(name);
        report_fatal(0x00B, plain);
    }
    dos_printf("copy return = %d(%d)\n", result, dos_errno);

    char program[13];
    std::size_t base = std::strcspn(name, ".");
    if (base > 8) base = 8;
    std::snprintf(program, sizeof program, "%.*s.exe", static_cast<int>(base), name);
    // A file already there under the program's name (the installed
    // package's own program, say) is neither run nor deleted: the archive
    // then runs under its own name.
    const char* run_name = dos_rename(name, program) == 0 ? program : name;
    command = std::string(run_name) + "<< " + kAnswerFile;
    result = run_command(command.c_str());
    dos_printf("copy return = %d(%d)\n", result, dos_errno);
    ArchiveNote note;
    note.name = name;
    note.answer = answer;
    for (const CommandEntry& e : run_command_entries()) (e.kept ? note.kept : note.written).push_back(e.path);

    // The entry that stopped it, when the extractor names one.
    std::string stopped = run_command_failed_entry();
    dos_remove(run_name);
    dos_remove(kAnswerFile);
    // Stopped by a signal: the run ends by it, not by a failed unpack.
    end_if_signalled();
    if (result != 0) {
        if (stopped.empty())
            set_refusal_detail(name);
        else
            set_detail((std::string(name) + ": " + stopped).c_str());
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

int install_component_files(const char* root) {
    dos_set_drive(install_state.target_drive);
    dos_chdir("\\");
    for (const char* file : always_files)
        if (copy_component((std::string(root) + (file + 1)).c_str(), file) != 0) component_not_copied(file);
    if (file_exists("zelvo.ins")) return 1;
    for (const char* file : initial_files)
        if (copy_component((std::string(root) + (file + 1)).c_str(), file) != 0) component_not_copied(file);
    return 0;
}
