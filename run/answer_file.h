// The answer file of an unattended run: UTF-8 text of "key = value" lines
// and "#" comment lines, one answer for each question a run can ask. This
// file owns the format: reading it into an AnswerSet with every fault named
// by line and key, and writing an AnswerSet back (--save-answers). Which
// question takes which answer, and when, is answers.h's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum AnswerKey : int {
    ANSWER_VARIANT,           // the variant of a kit with a scenario menu
    ANSWER_TARGET,            // installation directory, "C:\ZELVO"
    ANSWER_NETWORK,           // network version: yes / no
    ANSWER_STATION,           // server / workstation (network version only)
    ANSWER_KEEP_PREVIOUS,     // keep the previous version: yes / no
    ANSWER_KEEP_IN,           // where to keep it (keep-previous = yes only)
    ANSWER_UPDATE_FORMS,      // the document-forms question of an update
    ANSWER_UPDATE_INVENTORY,  // the inventory-forms question of an update
    ANSWER_KEYS
};

// Room of the path field the dialogs edit; an answer longer than that
// could not have been typed.
enum { ANSWER_PATH_LIMIT = 50, ANSWER_TEXT_LIMIT = 79 };
// The largest answer file and the longest line one may have, in bytes:
// far more than any real one needs, little enough to refuse at once.
enum { ANSWER_FILE_LIMIT = 1 << 20, ANSWER_LINE_LIMIT = 1000 };

struct Answer {
    bool given = false;
    int line = 0;        // line of the answer file that gave it (0: recorded)
    std::string value;   // paths and the variant: CP866, as the run uses them
    int choice = -1;     // yes/no keys: 1 yes, 0 no; station: 1 server, 0
                         // workstation; -1 for the text keys
};

struct AnswerSet {
    Answer answers[ANSWER_KEYS];  // indexed by AnswerKey
};

// What is wrong with an answer file: the line (0 when the fault is a
// missing line), the key (ANSWER_KEYS when no key is concerned) and why.
struct AnswerFault {
    int line = 0;
    AnswerKey key = ANSWER_KEYS;
    std::string why;  // UTF-8
};

// The name of a key as it is written in the file ("keep-previous").
const char* answer_key_name(AnswerKey key);

// Reads the text of an answer file. Faults: a line that is not
// "key = value", an unknown key, a key given twice, an empty value, a value
// that does not fit its key (yes/no, server/workstation, a path the path
// field cannot hold, a text outside code page 866), an answer every run
// needs missing (target, network, station with network = yes, keep-in with
// keep-previous = yes), and an answer for a question the other answers
// rule out (station with network = no, keep-in with keep-previous = no).
// The paths themselves are checked later, by the dialog's own check. A
// line longer than ANSWER_LINE_LIMIT is a fault of its own. What a fault
// quotes from the text is escaped (control bytes and invalid UTF-8 as
// \xNN) and cut to a few dozen characters.
// Every fault is found, in the order of the file and then the answers
// missing or ruled out: 0, or -1 with *fault set to the first and, when
// `all` is given, every fault in *all.
int answer_file_parse(std::string_view text, AnswerSet* out, AnswerFault* fault,
                      std::vector<AnswerFault>* all = nullptr);

// The text of the answer file at host path `path`: a regular file of at
// most ANSWER_FILE_LIMIT bytes, refused by its size before it is read
// (and refused when it grows past it while it is read). 0, or -1 with
// *error saying why ("PATH: ...").
int answer_file_read(const std::string& path, std::string* text, std::string* error);

// One line "FILE:LINE: key: why" (or "FILE: key: why") for a fault.
std::string answer_fault_line(const std::string& file, const AnswerFault& fault);

// The faults of a file as its lines say them: at most ANSWER_FAULTS_SHOWN,
// then "FILE: and N more".
enum { ANSWER_FAULTS_SHOWN = 20 };
std::vector<std::string> answer_fault_lines(const std::string& file, const std::vector<AnswerFault>& faults);

// The text of an answer file that gives the answers of `set`, in the
// order of the keys, with a comment line on top.
std::string answer_file_format(const AnswerSet& set);
// The same answers as pairs of a key's name and its value (UTF-8).
std::vector<std::pair<std::string, std::string>> answer_file_pairs(const AnswerSet& set);
