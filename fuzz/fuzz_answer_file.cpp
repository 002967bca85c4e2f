// libFuzzer harness of the answer file as an unattended run reads it: any
// text through the parser. A refused file names a line within the text and
// a reason that quotes nothing raw: printable, one line, no control byte,
// bounded in length. An accepted one holds every answer a run needs, and
// the file written back from it reads back to the same answers. Any crash,
// sanitizer report or broken invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/answer_file.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > ANSWER_FILE_LIMIT) return 0;  // answer_file_read refuses these
    std::string_view text(reinterpret_cast<const char*>(data), size);
    AnswerSet set;
    AnswerFault fault;
    if (answer_file_parse(text, &set, &fault) != 0) {
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n';
        check(fault.line >= 0 && static_cast<std::size_t>(fault.line) <= lines);
        check(!fault.why.empty());
        // A reason says a few words and quotes at most a cut piece.
        check(fault.why.size() < 600);
        for (char c : fault.why) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        return 0;
    }
    check(set.answers[ANSWER_TARGET].given && set.answers[ANSWER_NETWORK].given);
    AnswerSet again;
    check(answer_file_parse(answer_file_format(set), &again, &fault) == 0);
    for (int k = 0; k < ANSWER_KEYS; ++k) {
        check(again.answers[k].given == set.answers[k].given);
        check(again.answers[k].choice == set.answers[k].choice);
        check(again.answers[k].value == set.answers[k].value);
    }
    return 0;
}
