// The two answer sources: each has a form of every question, and a run
// takes the answer file's only once an answer file has been read.
#include <gtest/gtest.h>

#include <string>

#include "driver/answer_sources.h"
#include "run/answers.h"
#include "run/host_options.h"
#include "tests/support/run_program.h"

namespace {

TEST(AnswerSources, EachSourceHasAFormOfEveryQuestion) {
    for (const AnswerSource* s : {&keyboard_answers, &answer_file_answers}) {
        // The trace names the source in a failure, since the expectations below compare bare
        // pointers. They are EXPECT and not ASSERT, so one run reports each form that is absent.
        SCOPED_TRACE(s == &keyboard_answers ? "keyboard" : "answer file");
        EXPECT_NE(s->variant, nullptr);
        EXPECT_NE(s->variant_unasked, nullptr);
        EXPECT_NE(s->target, nullptr);
        EXPECT_NE(s->keep_previous, nullptr);
        EXPECT_NE(s->question, nullptr);
        EXPECT_NE(s->diskette, nullptr);
        EXPECT_NE(s->message_box, nullptr);
        EXPECT_NE(s->path_refused, nullptr);
        EXPECT_NE(s->any_key, nullptr);
    }
}

TEST(AnswerSources, TheAnswerFileAnswersOnlyOnceOneWasRead) {
    answer_sources_choose();
    EXPECT_EQ(&answer_source(), &keyboard_answers) << "without --answers";

    std::string dir = make_temp_dir("answer_sources");
    std::string error;
    // Setting the path is not enough to change the source. This file has a target and no network
    // answer, so the load returns non-zero and the choice made after it must still be the
    // keyboard.
    host_options.answers_file = dir + "/wrong.ans";
    write_host_file(host_options.answers_file, "target = C:\\ZELVO\n");  // no network answer
    ASSERT_NE(answers_load(&error), 0);
    answer_sources_choose();
    EXPECT_EQ(&answer_source(), &keyboard_answers) << "an answer file that was refused";

    host_options.answers_file = dir + "/right.ans";
    write_host_file(host_options.answers_file, "target = C:\\ZELVO\nnetwork = no\n");
    ASSERT_EQ(answers_load(&error), 0) << error;
    // The choice is made again after the load: the one above was made while the only file read had
    // been refused.
    answer_sources_choose();
    EXPECT_EQ(&answer_source(), &answer_file_answers);
    remove_tree_host(dir);
}

}  // namespace
