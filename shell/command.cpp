// run_command: takes a command line apart and hands it to the routine for
// its kind: the built-in copy (command_copy.cpp) or a program with its
// standard input from a file (command_program.cpp). No host shell ever
// sees a line. "PROG<< FILE" reads as "PROG < FILE".
#include "shell/command.h"

#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "shell/command_internal.h"
#include "text/ascii_text.h"
#include "text/text_format.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Line ends go only from the tail, blanks from both sides. A string of nothing but blanks moves b
// up to e and gives "".
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && (is_blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// A run of blanks parts words just once, so no word is ever empty. There is no quoting: a path
// with a space in it counts as two words.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (is_blank(c)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

namespace {
std::string failed_entry;
std::string failure_cause;
std::string last_logged;  // the last line command_log wrote, CP866
std::vector<CommandEntry> entries;
// Borrowed, not copied: the caller's set must live until the filter is set to null. Unlike the
// notes above, it outlasts a run_command.
const std::set<std::string>* write_only = nullptr;
}  // namespace

// Takes a printf-style format, so a name from an archive or a command line belongs in the
// arguments, where a '%' in it is harmless. If formatting fails, an empty line is still written.
void command_log(const char* format, ...) {
    // One write for the line with its end: an extraction logs every entry.
    std::string line;
    va_list args;
    va_start(args, format);
    if (!text_vformat(&line, format, args)) line.clear();
    va_end(args);
    last_logged = line;
    line += '\n';
    dos_stdout_write(line.data(), line.size());
}

const std::string& command_last_logged() { return last_logged; }

CommandInPlace& command_in_place() {
    static CommandInPlace in_place;
    return in_place;
}

// Ends the previous unpack first, so its descriptor is not lost. Unless both paths resolve, active
// stays false and a copy runs as usual.
void run_command_in_place(const std::string& source, const std::string& program) {
    run_command_in_place_end();
    CommandInPlace& p = command_in_place();
    p.active = dos_full_path(source.c_str(), &p.source) == 0 && dos_full_path(program.c_str(), &p.program) == 0;
}

// The descriptor is closed before the reset, which would otherwise forget its number and leak it.
void run_command_in_place_end() {
    CommandInPlace& p = command_in_place();
    host_close_quietly(p.fd);
    p = CommandInPlace{};
}

void command_write_only(const std::set<std::string>* paths) { write_only = paths; }

// An empty set still filters: then no entry is wanted. Only null lifts the filter.
bool command_filtering() { return write_only != nullptr; }

// The set holds full DOS paths, so a relative name is resolved before the lookup. While filtering,
// a path that does not resolve is not wanted.
bool command_wants(const std::string& dos_path) {
    if (write_only == nullptr) return true;
    std::string full;
    return dos_full_path(dos_path.c_str(), &full) == 0 && write_only->count(full) != 0;
}

void command_note_failed_entry(const std::string& dos_path) { failed_entry = dos_path; }

void command_note_failure_cause(const std::string& utf8) { failure_cause = utf8; }

bool command_failure_cause_noted() { return !failure_cause.empty(); }

const std::string& run_command_failure_cause() { return failure_cause; }

const char* run_command_failed_entry() { return failed_entry.c_str(); }

void command_note_entry(const std::string& dos_path, bool kept) {
    std::string full;
    entries.push_back({dos_full_path(dos_path.c_str(), &full) == 0 ? full : dos_path, kept});
}

void command_notes_reserve(std::size_t more) { entries.reserve(entries.size() + more); }

const std::vector<CommandEntry>& run_command_entries() { return entries; }

// The swap hands the list over without copying it and leaves the command's own list empty.
std::vector<CommandEntry> run_command_take_entries() {
    std::vector<CommandEntry> taken;
    taken.swap(entries);
    return taken;
}

// Old notes are cleared even for a null line, so a caller never reads those of an earlier command.
// The in-place state and the write filter stay, since the first must last from the copy to the
// program line after it.
int run_command(const char* line) {
    failed_entry.clear();
    failure_cause.clear();
    last_logged.clear();
    entries.clear();
    command_refusal_clear();
    if (!line) return 1;
    std::string text = trimmed(line);
    // Looked for before "copy" is, so "copy A < B" has two words ahead of the '<' and is a syntax
    // error.
    std::size_t redirect = text.find('<');
    if (redirect != std::string::npos) {
        std::string program = trimmed(text.substr(0, redirect));
        std::size_t from = redirect + 1;
        // In "A.EXE<< Y" the '<' is at 5, from goes from 6 to 7, and the input is "Y". A third '<'
        // would stay in the input and be rejected below.
        if (from < text.size() && text[from] == '<') ++from;  // "<<" reads as "<"
        std::string input = trimmed(text.substr(from));
        if (program.empty() || input.empty() || words(program).size() != 1 || words(input).size() != 1 ||
            input.find('<') != std::string::npos) {
            command_log("Syntax error");
            return 1;
        }
        return command_run_program(program, input);
    }
    std::vector<std::string> w = words(text);
    if (!w.empty() && ascii_equal_nocase(w[0].c_str(), "copy")) {
        if (w.size() < 2 || w.size() > 3) {
            command_log(w.size() < 2 ? "Required parameter missing" : "Too many parameters");
            return 1;
        }
        return command_copy(w[1], w.size() == 3 ? w[2] : std::string());
    }
    // An empty line ends here too, as does a program named without '<', which is never started.
    command_log("Bad command or file name");
    return 1;
}
