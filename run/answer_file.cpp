// Reading and writing answer files. Every fault names its line and key, so
// that whoever wrote the file finds the mistake without reading code. A
// file is bounded before it is read (its size) and while it is parsed (its
// lines), and what a fault quotes from it is escaped and cut, so that no
// file can flood or garble standard error. Where the file is looked for
// and which question takes what is answers.cpp's.
#include "run/answer_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_files.h"
#include "text/ascii_text.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

enum AnswerKind { KIND_YES_NO, KIND_STATION, KIND_PATH, KIND_TEXT };

struct KeyRow {
    AnswerKey key;
    const char* name;
    AnswerKind kind;
};

const KeyRow key_table[] = {
    {ANSWER_VARIANT, "variant", KIND_TEXT},
    {ANSWER_TARGET, "target", KIND_PATH},
    {ANSWER_NETWORK, "network", KIND_YES_NO},
    {ANSWER_STATION, "station", KIND_STATION},
    {ANSWER_KEEP_PREVIOUS, "keep-previous", KIND_YES_NO},
    {ANSWER_KEEP_IN, "keep-in", KIND_PATH},
    {ANSWER_UPDATE_FORMS, "update-forms", KIND_YES_NO},
    {ANSWER_UPDATE_INVENTORY, "update-inventory", KIND_YES_NO},
};
static_assert(sizeof key_table / sizeof key_table[0] == ANSWER_KEYS, "one row for each AnswerKey");

const char* const key_list =
    "variant, target, network, station, keep-previous, keep-in, update-forms, update-inventory";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A quote of a file's text longer than this many characters is cut.
constexpr std::size_t kQuoteLimit = 60;

// Text of the file as a message quotes it: valid printable UTF-8 as it
// is, every other byte as \xNN, at most kQuoteLimit characters.
std::string shown(std::string_view text) {
    std::string out;
    std::size_t chars = 0, i = 0;
    for (; i < text.size() && chars < kQuoteLimit; ++chars) {
        std::size_t n = utf8_printable_length(text, i);
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += hex;
            ++i;
        }
    }
    return i < text.size() ? out + "..." : out;
}

std::string quoted(std::string_view text) { return "'" + shown(text) + "'"; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A NUL in the file's text is a byte like any other: "yes\0" is no "yes".
bool same_word(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && ascii_prefix_nocase(std::string(a).c_str(), b);
}

const KeyRow* find_key(std::string_view name) {
    for (const KeyRow& row : key_table)
        if (same_word(name, row.name)) return &row;
    return nullptr;
}

// The faults found so far, in the order of the file.
using Faults = std::vector<AnswerFault>;

void add(Faults* faults, int line, AnswerKey key, std::string why) { faults->push_back({line, key, std::move(why)}); }

// The value of one line into *answer; "" when it fits, else why not.
std::string take_value(const KeyRow& row, std::string_view value, Answer* answer) {
    switch (row.kind) {
    case KIND_YES_NO:
        if (same_word(value, "yes")) answer->choice = 1;
        else if (same_word(value, "no")) answer->choice = 0;
        else return "expected yes or no, got " + quoted(value);
        return "";
    case KIND_STATION:
        if (same_word(value, "server")) answer->choice = 1;
        else if (same_word(value, "workstation")) answer->choice = 0;
        else return "expected server or workstation, got " + quoted(value);
        return "";
    case KIND_PATH:
        // What the path field lets a person type: printable ASCII without
        // the blank, at most its length.
        for (char c : value)
            if (c <= ' ' || c > '~')
                return quoted(value) + " holds a character the path field does not take "
                       "(only ASCII letters, digits and signs, no blanks)";
        if (value.size() > ANSWER_PATH_LIMIT)
            return "longer than the " + std::to_string(ANSWER_PATH_LIMIT) + " characters of the path field";
        answer->value = std::string(value);
        return "";
    case KIND_TEXT: {
        bool ok = true;
        answer->value = utf8_to_cp866(value, &ok);
        if (!ok) return "not UTF-8 text of code page 866 characters";
        for (char c : answer->value)
            if (static_cast<unsigned char>(c) < ' ') return "holds a control character";
        if (answer->value.size() > ANSWER_TEXT_LIMIT)
            return "longer than " + std::to_string(ANSWER_TEXT_LIMIT) + " characters";
        return "";
    }
    }
    return "";
}

// Answers that every run needs, and answers the others rule out. A key
// whose own line had a fault is neither missing nor a reason to miss
// another: its fault is named already.
void check_together(const AnswerSet& set, const bool* faulty, Faults* faults) {
    const Answer* a = set.answers;
    auto line_of = [&](AnswerKey key) { return std::to_string(a[key].line); };
    if (!a[ANSWER_TARGET].given && !faulty[ANSWER_TARGET])
        add(faults, 0, ANSWER_TARGET, "missing: every run asks where to install");
    if (!a[ANSWER_NETWORK].given && !faulty[ANSWER_NETWORK])
        add(faults, 0, ANSWER_NETWORK, "missing: every run asks whether the network version is wanted");
    if (a[ANSWER_NETWORK].choice == 1 && !a[ANSWER_STATION].given && !faulty[ANSWER_STATION])
        add(faults, 0, ANSWER_STATION,
            "missing: network = yes (line " + line_of(ANSWER_NETWORK) +
                ") asks whether this is the server or a workstation");
    if (a[ANSWER_NETWORK].choice == 0 && a[ANSWER_STATION].given)
        add(faults, a[ANSWER_STATION].line, ANSWER_STATION,
            "given, but network = no (line " + line_of(ANSWER_NETWORK) + ") does not ask it");
    if (a[ANSWER_KEEP_PREVIOUS].choice == 1 && !a[ANSWER_KEEP_IN].given && !faulty[ANSWER_KEEP_IN])
        add(faults, 0, ANSWER_KEEP_IN,
            "missing: keep-previous = yes (line " + line_of(ANSWER_KEEP_PREVIOUS) + ") asks where to keep it");
    if (a[ANSWER_KEEP_IN].given && a[ANSWER_KEEP_PREVIOUS].choice != 1 && !faulty[ANSWER_KEEP_PREVIOUS])
        add(faults, a[ANSWER_KEEP_IN].line, ANSWER_KEEP_IN,
            a[ANSWER_KEEP_PREVIOUS].given
                ? "given, but keep-previous = no (line " + line_of(ANSWER_KEEP_PREVIOUS) + ") does not ask it"
                : std::string("given without keep-previous = yes"));
}

// The fault of one line, "" for none; a line that gives its key's answer
// fills it in.
std::string line_fault(std::string_view line, int number, AnswerSet* set, AnswerKey* key) {
    *key = ANSWER_KEYS;
    if (line.size() > ANSWER_LINE_LIMIT)
        return "a line of " + std::to_string(line.size()) + " bytes, longer than the " +
               std::to_string(ANSWER_LINE_LIMIT) + " an answer file may have";
    line = trim(line);
    if (line.empty() || line.front() == '#') return "";
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "expected key = value, got " + quoted(line);
    std::string_view name = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    const KeyRow* row = find_key(name);
    if (row == nullptr) return "unknown key " + quoted(name) + " (the keys are " + key_list + ")";
    *key = row->key;
    Answer& answer = set->answers[row->key];
    if (answer.given) return "given twice (first on line " + std::to_string(answer.line) + ")";
    if (value.empty()) return "no value after '='";
    Answer taken;
    std::string why = take_value(*row, value, &taken);
    if (!why.empty()) return why;
    answer = taken;
    answer.given = true;
    answer.line = number;
    return "";
}

}  // namespace

const char* answer_key_name(AnswerKey key) {
    return key >= 0 && key < ANSWER_KEYS ? key_table[key].name : "";
}

int answer_file_parse(std::string_view text, AnswerSet* out, AnswerFault* fault, std::vector<AnswerFault>* all) {
    AnswerSet set;
    Faults faults;
    bool faulty[ANSWER_KEYS] = {};
    // A byte-order mark, as some editors write one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        ++number;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        AnswerKey key;
        std::string why = line_fault(line, number, &set, &key);
        if (why.empty()) continue;
        add(&faults, number, key, why);
        if (key != ANSWER_KEYS && !set.answers[key].given) faulty[key] = true;
    }
    check_together(set, faulty, &faults);
    if (all != nullptr) *all = faults;
    if (!faults.empty()) {
        *fault = faults.front();
        return -1;
    }
    *out = set;
    return 0;
}

int answer_file_read(const std::string& path, std::string* text, std::string* error) {
    return host_read_file(path, ANSWER_FILE_LIMIT, text, error);
}

std::string answer_fault_line(const std::string& file, const AnswerFault& fault) {
    std::string line = file;
    if (fault.line > 0) line += ":" + std::to_string(fault.line);
    line += ": ";
    if (fault.key != ANSWER_KEYS) line += std::string(answer_key_name(fault.key)) + ": ";
    return line + fault.why;
}

std::vector<std::string> answer_fault_lines(const std::string& file, const std::vector<AnswerFault>& faults) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < faults.size() && i < ANSWER_FAULTS_SHOWN; ++i)
        lines.push_back(answer_fault_line(file, faults[i]));
    if (faults.size() > ANSWER_FAULTS_SHOWN)
        lines.push_back(file + ": and " + std::to_string(faults.size() - ANSWER_FAULTS_SHOWN) + " more");
    return lines;
}

std::vector<std::pair<std::string, std::string>> answer_file_pairs(const AnswerSet& set) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const KeyRow& row : key_table) {
        const Answer& a = set.answers[row.key];
        if (!a.given) continue;
        std::string value;
        switch (row.kind) {
        case KIND_YES_NO: value = a.choice == 1 ? "yes" : "no"; break;
        case KIND_STATION: value = a.choice == 1 ? "server" : "workstation"; break;
        case KIND_PATH:
        case KIND_TEXT: value = cp866_to_utf8(a.value); break;
        }
        pairs.emplace_back(row.name, value);
    }
    return pairs;
}

std::string answer_file_format(const AnswerSet& set) {
    std::string text = "# Answers of an installation, for start --answers FILE.\n";
    for (const auto& [key, value] : answer_file_pairs(set)) text += key + " = " + value + "\n";
    return text;
}
