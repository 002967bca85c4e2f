// The answer source in force. Only the pointer lives here: the sources are
// the tables of driver/answer_sources.cpp, which also chooses one.
#include "run/answer_source.h"

namespace {

const AnswerSource* chosen = nullptr;

}  // namespace

const AnswerSource& answer_source() { return *chosen; }

void answer_source_choose(const AnswerSource* source) { chosen = source; }
