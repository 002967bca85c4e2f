// The answer file: what it takes, each fault named by line and key, and
// the file --save-answers writes read back to the same answers.
#include <gtest/gtest.h>

#include <string>

#include "run/answer_file.h"
#include "text/cp866.h"

namespace {

using namespace std::string_literals;

// What one parse gives back. A result of 0 means the answers were taken, -1 that the text was
// refused, and then the fault tells where and why.
struct Read {
    int result;
    AnswerSet set;
    AnswerFault fault;
};

// Passes no list for the faults, so a caller sees just the first one of the text. A test that
// needs them all calls answer_file_parse itself with a fourth argument.
Read read(const std::string& text) {
    Read r;
    r.result = answer_file_parse(text, &r.set, &r.fault);
    return r;
}

const std::string base = "target = C:\\ZELVO\nnetwork = no\n";

TEST(AnswerFile, TakesEveryKeyWithCommentsBlanksAndCrLf) {
    Read r = read(
        "\xEF\xBB\xBF# a deployment of the accounting package\r\n"
        "\r\n"
        "variant = Зелво-Бухгалтерия 5.5  \r\n"
        "  target=c:\\zelvo\\buh\r\n"
        "network = YES\r\n"
        "\tstation = workstation\r\n"
        "keep-previous = yes\r\n"
        "keep-in = D:\\ZARP.99\r\n"
        "update-forms = no\r\n"
        "update-inventory = yes\r\n");
    ASSERT_EQ(r.result, 0) << r.fault.why;
    const Answer* a = r.set.answers;
    // The file is UTF-8 but the answer is held in code page 866, so the expected text is converted
    // too. The blanks before the line's end are not part of it.
    EXPECT_EQ(a[ANSWER_VARIANT].value, "Зелво-Бухгалтерия 5.5"_866);
    EXPECT_EQ(a[ANSWER_VARIANT].line, 3);
    EXPECT_EQ(a[ANSWER_TARGET].value, "c:\\zelvo\\buh");  // as typed: the path check comes later
    EXPECT_EQ(a[ANSWER_NETWORK].choice, 1);
    // A choice is kept as a number: 0 for no or workstation, 1 for yes or server.
    EXPECT_EQ(a[ANSWER_STATION].choice, 0);
    EXPECT_EQ(a[ANSWER_KEEP_PREVIOUS].choice, 1);
    EXPECT_EQ(a[ANSWER_KEEP_IN].value, "D:\\ZARP.99");
    EXPECT_EQ(a[ANSWER_UPDATE_FORMS].choice, 0);
    EXPECT_EQ(a[ANSWER_UPDATE_INVENTORY].choice, 1);
    EXPECT_EQ(a[ANSWER_UPDATE_INVENTORY].line, 10);
}

TEST(AnswerFile, EachFaultNamesItsLineAndKey) {
    struct Case {
        std::string text;
        int line;
        AnswerKey key;
        const char* why;  // a part of the reason
    } cases[] = {
        {base + "network no\n", 3, ANSWER_KEYS, "expected key = value"},
        {base + "targets = C:\\X\n", 3, ANSWER_KEYS, "unknown key 'targets'"},
        {base + "# note\ntarget = D:\\X\n", 4, ANSWER_TARGET, "given twice (first on line 1)"},
        {base + "update-forms =\n", 3, ANSWER_UPDATE_FORMS, "no value"},
        {base + "update-forms = да\n", 3, ANSWER_UPDATE_FORMS, "expected yes or no"},
        {"target = C:\\ZELVO\nnetwork = yes\nstation = client\n", 3, ANSWER_STATION, "server or workstation"},
        {"target = C:\\МОЯ\nnetwork = no\n", 1, ANSWER_TARGET, "does not take"},
        {"target = C:\\MY DIR\nnetwork = no\n", 1, ANSWER_TARGET, "no blanks"},
        {"target = C:\\" + std::string(48, 'A') + "\nnetwork = no\n", 1, ANSWER_TARGET, "50 characters"},
        {base + "variant = 日本\n", 3, ANSWER_VARIANT, "code page 866"},
        {base + "variant = \xFF\xFE\n", 3, ANSWER_VARIANT, "not UTF-8"},
        // Overlong forms of a letter and of NUL, and a surrogate, are no
        // characters, whatever they would decode to.
        {base + "variant = \xC1\x81\n", 3, ANSWER_VARIANT, "not UTF-8"},
        {base + "variant = A\xC0\x80\n", 3, ANSWER_VARIANT, "not UTF-8"},
        {base + "variant = \xED\xA0\x80\n", 3, ANSWER_VARIANT, "not UTF-8"},
        {"network = no\n", 0, ANSWER_TARGET, "missing"},
        {"target = C:\\ZELVO\n", 0, ANSWER_NETWORK, "missing"},
        {"target = C:\\ZELVO\nnetwork = yes\n", 0, ANSWER_STATION, "network = yes (line 2)"},
        {base + "station = server\n", 3, ANSWER_STATION, "network = no (line 2)"},
        {base + "keep-previous = yes\n", 0, ANSWER_KEEP_IN, "keep-previous = yes (line 3)"},
        {base + "keep-previous = no\nkeep-in = C:\\OLD\n", 4, ANSWER_KEEP_IN, "keep-previous = no"},
        {base + "keep-in = C:\\OLD\n", 3, ANSWER_KEEP_IN, "without keep-previous"},
    };
    // Line and key must match exactly, the reason in part, so its wording can change around the
    // words looked for.
    for (const Case& c : cases) {
        Read r = read(c.text);
        EXPECT_EQ(r.result, -1) << c.text;
        EXPECT_EQ(r.fault.line, c.line) << c.text;
        EXPECT_EQ(r.fault.key, c.key) << c.text;
        EXPECT_NE(r.fault.why.find(c.why), std::string::npos) << c.text << " -> " << r.fault.why;
    }
}

// Every fault of a file at once, in the order of the file and then the
// answers it lacks, so one edit mends it; it once stopped at the first. A
// key whose own line is wrong is not missing too.
TEST(AnswerFile, EveryFaultIsListedUpTo20ThenHowManyMore) {
    std::vector<AnswerFault> all;
    AnswerSet set;
    AnswerFault first;
    std::string text = "network = maybe\nnoise\ntarget = C:\\A\ntarget = C:\\B\nkeep-in = C:\\OLD\n";
    ASSERT_EQ(answer_file_parse(text, &set, &first, &all), -1);
    std::vector<std::string> lines = answer_fault_lines("site.ans", all);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "site.ans:1: network: expected yes or no, got 'maybe'",
                         "site.ans:2: expected key = value, got 'noise'",
                         "site.ans:4: target: given twice (first on line 3)",
                         "site.ans:5: keep-in: given without keep-previous = yes",
                     }));
    // Asking for the whole list must not change the single fault: it stays the first one.
    EXPECT_EQ(first.line, 1);

    std::string many;
    for (int i = 0; i < 25; ++i) many += "wrong" + std::to_string(i) + "\n";
    ASSERT_EQ(answer_file_parse(many, &set, &first, &all), -1);
    // The list still held the four faults of the parse above; 27 and not 31 shows that a parse
    // starts it afresh.
    EXPECT_EQ(all.size(), 27u) << "25 lines, and target and network missing";
    lines = answer_fault_lines("site.ans", all);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[19], "site.ans:20: expected key = value, got 'wrong19'");
    EXPECT_EQ(lines[20], "site.ans: and 7 more");
}

TEST(AnswerFile, AFaultIsOneLineWithFileLineAndKey) {
    Read r = read(base + "update-forms = maybe\n");
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(answer_fault_line("site.ans", r.fault), "site.ans:3: update-forms: expected yes or no, got 'maybe'");
    r = read("network = no\n");
    EXPECT_EQ(answer_fault_line("site.ans", r.fault), "site.ans: target: missing: every run asks where to install");
}

// A quote from the file never carries a control byte, invalid UTF-8 or a
// NUL that would end the message early, and never more than a few dozen
// characters; a line past the limit is refused whole.
TEST(AnswerFile, WhatAFaultQuotesIsEscapedAndCut) {
    // The s suffix keeps the text beyond an embedded NUL, where a plain literal would be cut when
    // made a string. The lengths in the last cases leave out the line end: 2 + 999 = 1001, and 10
    // + 2000 = 2010 without its CR LF.
    struct Case {
        std::string text;
        std::string why;
    } cases[] = {
        {base + "update-forms = ye\0s\n"s, "expected yes or no, got 'ye\\x00s'"},
        {base + "update-forms = yes\0\n"s, "expected yes or no, got 'yes\\x00'"},
        {base + "update-forms = \x1B]0;pwned\x07\n", "expected yes or no, got '\\x1B]0;pwned\\x07'"},
        {base + "update-forms = да\xC2\x85\xED\xA0\x80\xC0\xAF\n",
         "expected yes or no, got 'да\\xC2\\x85\\xED\\xA0\\x80\\xC0\\xAF'"},
        {base + "update-forms = " + std::string(100, 'n') + "\n",
         "expected yes or no, got '" + std::string(60, 'n') + "...'"},
        {base + std::string(70, '\x01') + "\n", "expected key = value, got '" + [] {
             // The cut counts characters of the value, not of the quote: 60 control bytes come out
             // as 240 characters before the dots.
             std::string q;
             for (int i = 0; i < 60; ++i) q += "\\x01";
             return q;
         }() + "...'"},
        {base + "\xFF\xFE = 1\n", "unknown key '\\xFF\\xFE'"},
        {"target = C:\\\x7F\nnetwork = no\n", "'C:\\\\x7F' holds a character"},
        {base + "# " + std::string(999, 'c') + "\n", "a line of 1001 bytes, longer than the 1000"},
        {base + "variant = " + std::string(2000, 'v') + "\r\n", "a line of 2010 bytes, longer than the 1000"},
    };
    for (const Case& c : cases) {
        Read r = read(c.text);
        EXPECT_EQ(r.result, -1) << c.why;
        // Compares the beginning alone, so a reason may go on after the quoted part.
        EXPECT_EQ(r.fault.why.substr(0, c.why.size()), c.why);
    }
    // 1000 bytes are still a line (here one that is only a comment).
    EXPECT_EQ(read(base + "#" + std::string(999, 'c') + "\n").result, 0);
}

TEST(AnswerFile, WhatIsWrittenReadsBackToTheSameAnswers) {
    AnswerSet set;
    // Fills an answer as the parser would: -1 as the choice of a text answer, an empty value for a
    // choice. Both fields are compared at the end, so the unused one matters as well.
    auto take = [&](AnswerKey key, int choice, const std::string& value) {
        set.answers[key].given = true;
        set.answers[key].choice = choice;
        set.answers[key].value = value;
    };
    take(ANSWER_VARIANT, -1, "Зарплата"_866);
    take(ANSWER_TARGET, -1, "C:\\ZELVO\\");
    take(ANSWER_NETWORK, 1, "");
    take(ANSWER_STATION, 1, "");
    take(ANSWER_KEEP_PREVIOUS, 1, "");
    take(ANSWER_KEEP_IN, -1, "C:\\zarp.99\\");
    take(ANSWER_UPDATE_FORMS, 0, "");
    std::string text = answer_file_format(set);
    // Held in code page 866, the variant must be written as UTF-8, or reading it back would refuse
    // it.
    EXPECT_NE(text.find("variant = Зарплата\n"), std::string::npos) << text;
    EXPECT_NE(text.find("station = server\n"), std::string::npos) << text;
    Read r = read(text);
    ASSERT_EQ(r.result, 0) << r.fault.why;
    // Goes over every key, so update-inventory, which was not set, must come back as not given.
    // Line numbers are left out: they belong to the file read, not to the answers.
    for (int k = 0; k < ANSWER_KEYS; ++k) {
        EXPECT_EQ(r.set.answers[k].given, set.answers[k].given) << answer_key_name(AnswerKey(k));
        EXPECT_EQ(r.set.answers[k].choice, set.answers[k].choice) << answer_key_name(AnswerKey(k));
        EXPECT_EQ(r.set.answers[k].value, set.answers[k].value) << answer_key_name(AnswerKey(k));
    }
}

}  // namespace
