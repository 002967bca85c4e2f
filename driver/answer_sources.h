// The two answer sources of a run, the keyboard and the answer file, and
// the choice between them at start-up. The interface the questions ask is
// run/answer_source.h's; each question's two forms live with the question.
#pragma once

#include "run/answer_source.h"

extern const AnswerSource keyboard_answers;
extern const AnswerSource answer_file_answers;

// The answer file once answers_load has read one (--answers), else the
// keyboard. installer_main does it first, the tests before each test.
void answer_sources_choose();
