// report_error: the geometry and colours of the message box, the answers,
// the log entries byte for byte, and the fatal end. The screen is looked at
// during the key wait, through the idle routine; paths that end the run or
// move standard output run in a child process (death tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "messages/message_tables.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "term/screen_backends.h"
#include "term/speaker.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/tunes.h"
#include "ui/window.h"

namespace {

// The screen as it stood while report_error waited for its key.
ScreenState at_wait;
int idle_calls = 0;
void capture_screen() {
    at_wait = screen;
    ++idle_calls;
}

// The inside of the box on screen row `row`: columns 2-48.
std::string box_row(int row) { return row_text(at_wait, row, 2, MESSAGE_LINE_WIDTH); }

// A line centred in the 47 columns of the box, as the box shows it.
std::string centred(const std::string& line) {
    int left = (MESSAGE_LINE_WIDTH - static_cast<int>(line.size())) / 2;
    std::string out(left, ' ');
    out += line;
    out.resize(MESSAGE_LINE_WIDTH, ' ');
    return out;
}

std::string line_of(const char* text, int index) {
    std::string s(text);
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = s.find('\n', start) + 1;
    std::size_t end = s.find('\n', start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const std::string blank_row(MESSAGE_LINE_WIDTH, ' ');

class ReportError : public ::testing::Test {
protected:
    void SetUp() override {
        key_idle_hook = capture_screen;
        idle_calls = 0;
    }

    // Runs one report that returns, answered with `key`.
    void report(uint16_t code, ReportPrompt prompt, ReportMode mode, uint16_t key = KEY_ENTER) {
        kbd_use_script({key});
        report_error(code, prompt, mode);
        EXPECT_EQ(kbd_script_left(), 0u) << "the report did not wait for a key";
    }

    // Box border rows and the row below it.
    void expect_box_rows(int top, int bottom) {
        EXPECT_EQ(at_wait.cells[top][1].ch, 0xC9) << "top-left corner on row " << top;
        EXPECT_EQ(at_wait.cells[bottom][49].ch, 0xBC) << "bottom-right corner on row " << bottom;
        EXPECT_EQ(at_wait.cells[top][1].attr, 0x13);
        EXPECT_EQ(at_wait.cells[bottom + 1][1].ch, ' ') << "box reaches below row " << bottom;
        EXPECT_EQ(at_wait.cells[bottom + 1][1].attr, 0x07);
    }
};

}  // namespace

TEST_F(ReportError, ThreeLineTextWithoutDetailStartsOnWindowRowOne) {
    report(0x107, continue_any_key, plain);
    expect_box_rows(13, 21);
    const char* text = messages_1[7];
    EXPECT_EQ(box_row(14), blank_row);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box_row(15 + i), centred(line_of(text, i))) << i;
        EXPECT_EQ(at_wait.cells[15 + i][10].attr, 0x4F);
    }
    EXPECT_EQ(box_row(18), blank_row);
    // The prompt on window row 5, screen row 19, light cyan on red.
    EXPECT_EQ(box_row(19), centred(prompt_texts[0]));
    EXPECT_EQ(at_wait.cells[19][10].attr, 0x4B);
    EXPECT_EQ(box_row(20), blank_row);
}

TEST_F(ReportError, SixLineTextMakesTheBoxOneRowTaller) {
    report(0x109, continue_any_key, plain);
    expect_box_rows(13, 22);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box_row(14 + i), centred(line_of(messages_1[9], i))) << i;
    EXPECT_EQ(box_row(20), centred(prompt_texts[0]));
    EXPECT_EQ(box_row(21), blank_row);
}

TEST_F(ReportError, FinalLineBreakGivesAnEmptyLineThatCounts) {
    // With the DOS line the count is 5 only when the empty line counts: the
    // text then starts on window row 0 and the DOS line follows the empty row.
    for (uint16_t code : {0x10D, 0x10E, 0x10F, 0x110}) {
        SCOPED_TRACE(code);
        screen_reset();
        dos_errno = 2;
        report(code, continue_any_key, with_dos_report);
        expect_box_rows(13, 21);
        const char* text = messages_1[code & 0xFF];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(box_row(14 + i), centred(line_of(text, i)));
        EXPECT_EQ(box_row(17), blank_row);
        EXPECT_EQ(box_row(18), centred("DOS report: No such file or directory ( 2)"));
        EXPECT_EQ(box_row(19), centred(prompt_texts[0]));
    }
}

TEST_F(ReportError, DetailLineAboveCategoryZeroTextsInYellow) {
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", "ДИСК 2"_866);
    report(0x004, continue_any_key, plain);
    // Detail and two lines: n = 3, from window row 1.
    EXPECT_EQ(box_row(15), centred("ДИСК 2"_866));
    EXPECT_EQ(at_wait.cells[15][25].attr, 0x4E);
    EXPECT_EQ(box_row(16), centred(line_of(messages_0[4], 0)));
    EXPECT_EQ(box_row(17), centred(line_of(messages_0[4], 1)));
}

TEST_F(ReportError, CategoryOneShowsNoDetailLine) {
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "LEFT OVER");
    report(0x107, continue_any_key, plain);
    for (int r = 14; r <= 20; ++r) EXPECT_EQ(box_row(r).find("LEFT OVER"), std::string::npos);
}

TEST_F(ReportError, OverWideDetailLineLeavesItsRowEmpty) {
    std::string wide(60, 'W');
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", wide.c_str());
    report(0x004, continue_any_key, plain);
    EXPECT_EQ(box_row(15), blank_row);
    EXPECT_EQ(box_row(16), centred(line_of(messages_0[4], 0)));
}

TEST_F(ReportError, EnterOrF10ShowsTheChoiceRowAndNoPrompt) {
    kbd_use_script({KEY_ENTER});
    ::testing::internal::CaptureStdout();
    report_error(0x203, enter_or_f10, plain);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(row_text(at_wait, 24), std::string(choice_line));
    EXPECT_EQ(at_wait.cells[24][0].attr, 0x4E);
    EXPECT_EQ(at_wait.cells[24][4].attr, 0x4E);
    EXPECT_EQ(at_wait.cells[24][5].attr, 0x4F);
    EXPECT_EQ(at_wait.cells[24][71].attr, 0x4E);
    EXPECT_EQ(at_wait.cells[24][73].attr, 0x4E);
    EXPECT_EQ(at_wait.cells[24][74].attr, 0x4F);
    // Four lines from window row 1; window row 5 stays empty.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box_row(15 + i), centred(line_of(messages_2[3], i)));
    EXPECT_EQ(box_row(19), blank_row);
}

TEST_F(ReportError, AfterTheReportTheScreenComesBackWithTheFooter) {
    screen_print(15, 5, 0x1C, "UNDER THE BOX");
    ScreenState before = screen;
    report(0x107, continue_any_key, plain);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(row_text(screen, r), row_text(before, r)) << r;
    EXPECT_EQ(screen.cells[15][5].attr, 0x1C);
    EXPECT_EQ(row_text(screen, 24), std::string(footer_text));
    EXPECT_EQ(screen.cells[24][0].attr, 0x4F);
}

TEST_F(ReportError, SilentModeDoesNothing) {
    ScreenState before = screen;
    kbd_use_script({KEY_ENTER});
    ::testing::internal::CaptureStdout();
    report_error(0x305, exit_any_key, silent);
    report_error(0x000, enter_or_f10, silent);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(kbd_script_left(), 1u);
    EXPECT_EQ(idle_calls, 0);
    EXPECT_EQ(std::memcmp(&before.cells, &screen.cells, sizeof screen.cells), 0);
}

// ---- The log and the ends of the run ----------------------------------------------

namespace {

// One report in a child whose standard output is the log (text mode, as
// the installer opens it), on drive C: of the fixture, which is current.
struct LogCase {
    const char* what;
    uint16_t code;
    ReportPrompt prompt;
    ReportMode mode;
    uint16_t key;          // the answer
    std::string detail;    // detail_line, CP866
    int error_number;      // dos_errno at the call
    bool through_fatal;    // report_fatal(code, mode) instead of report_error
    bool accounting_root;  // "zel.exe" in the root (the name in 0x10B)
    int status;            // 4: a message ended the run; 7: the report returned
    std::string log;       // the log file, LF for CR LF
};

const std::string wide_detail(70, 'W');

const LogCase log_cases[] = {
    {"fatal entry with the DOS report", 0x002, exit_any_key, with_dos_report, KEY_SPACE,
     "Ошибка создания \\ins_info.$$$"_866, 2, false, false, 4,
     "Ошибка создания \\ins_info.$$$\nError! Type=   2, Errno=2\n"
     "Невозможно создать данный файл.\nОбратитесь  в  компанию  ЗЕЛВО!"
     "DOS report: No such file or directory ( 2)\n"_866},
    {"no line break after the text", 0x107, exit_any_key, plain, KEY_ENTER, "", 5, false, false, 4,
     std::string("Error! Type= 107, Errno=5\n") + messages_1[7]},
    {"report_fatal", 0x107, exit_any_key, plain, KEY_ENTER, "", 5, true, false, 4,
     std::string("Error! Type= 107, Errno=5\n") + messages_1[7]},
    {"report_fatal asked for silence still reports", 0x107, exit_any_key, silent, KEY_ENTER, "", 5, true,
     false, 4, std::string("Error! Type= 107, Errno=5\n") + messages_1[7]},
    // The next output continues on the text's last line.
    {"enter_or_f10 answered with Enter logs and returns", 0x000, enter_or_f10, plain, KEY_ENTER,
     "Не найден файл A:\\DISK2.ARJ"_866, 0, false, false, 7,
     std::string("Не найден файл A:\\DISK2.ARJ\nError! Type=   0, Errno=0\n"_866) + messages_0[0] + "after"},
    {"enter_or_f10 answered with F10 logs and ends", 0x000, enter_or_f10, plain, KEY_F10,
     "Не найден файл A:\\DISK2.ARJ"_866, 0, false, false, 4,
     std::string("Не найден файл A:\\DISK2.ARJ\nError! Type=   0, Errno=0\n"_866) + messages_0[0]},
    {"continue_any_key never logs", 0x004, continue_any_key, plain, KEY_ESC, "ДИСК 3"_866, 0, false, false, 7,
     "after"},
    {"an over-wide detail is logged whole", 0x00B, exit_any_key, plain, KEY_ENTER, wide_detail, 0, false, false,
     4, wide_detail + "\nError! Type=   b, Errno=0\n" + messages_0[0xB]},
    // Asked to continue: an unknown code ends the run anyway.
    {"unknown category", 0x305, continue_any_key, plain, KEY_ENTER, "", 0, false, false, 4,
     "Error! Type= 305, Errno=0\nНеизвестная ошибка: 0x0305"_866},
    // An empty row (with its empty detail line), and an index past its table.
    {"empty row", 0x006, continue_any_key, plain, KEY_ENTER, "", 0, false, false, 4,
     "\nError! Type=   6, Errno=0\nНеизвестная ошибка: 0x0006"_866},
    {"row past the table", 0x1FF, enter_or_f10, plain, KEY_ENTER, "", 0, false, false, 4,
     "Error! Type= 1ff, Errno=0\nНеизвестная ошибка: 0x01ff"_866},
    {"error number above the table", 0x210, exit_any_key, with_dos_report, KEY_ENTER, "", 35, false, false, 4,
     std::string("Error! Type= 210, Errno=35\n") + messages_2[0x10] + "DOS report: Unknown error (35)\n"},
    {"0x10B names the accounting program", 0x10B, exit_any_key, plain, KEY_ENTER, "", 0, false, true, 4,
     "Error! Type= 10b, Errno=0\nВНИМАНИЕ ! Для корректной установки необходимо\n"
     "хотя бы раз запустить программу\nБухгалтерия\nПосле ее запуска повторите установку.\n"_866},
    // fill_program_name looks for files that are not there; the report
    // still names the caller's error number.
    {"0x10B keeps the error number of the call", 0x10B, exit_any_key, plain, KEY_ENTER, "", 0, false, false, 4,
     "Error! Type= 10b, Errno=0\nВНИМАНИЕ ! Для корректной установки необходимо\n"
     "хотя бы раз запустить программу\nна которую проводится наложение.\n"
     "После ее запуска повторите установку.\n"_866},
};

const LogCase* running;  // the case of the child, which is a fork

void report_into_log() {
    const LogCase& c = *running;
    if (dos_reopen_stdout("C:\\INS_INFO.$$$", "wt+") != 0) std::_Exit(90);
    install_state.log_open = true;
    install_state.source_letter = 'C';
    std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "\\NOKIT");
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", c.detail.c_str());
    kbd_use_script({c.key});
    dos_errno = c.error_number;
    if (c.through_fatal)
        report_fatal(c.code, c.mode);
    else
        report_error(c.code, c.prompt, c.mode);
    dos_printf("after");
    std::exit(7);
}

class ReportErrorLog : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "");
    }
    std::string log() const {
        dos_stdout_flush();
        return read_host("INS_INFO.$$$");
    }
};

}  // namespace

TEST_F(ReportErrorLog, EntriesByteForByte) {
    for (const LogCase& c : log_cases) {
        SCOPED_TRACE(c.what);
        if (c.accounting_root)
            make_file("ZEL.EXE", "MZ");
        else
            std::remove(host("ZEL.EXE").c_str());
        running = &c;
        EXPECT_EXIT(report_into_log(), ::testing::ExitedWithCode(c.status), "");
        EXPECT_EQ(log(), crlf(c.log));
    }
}

TEST_F(ReportErrorLog, UnknownCodeShowsItsDigits) {
    // The box is checked in the child during the key wait; the verdict shows
    // on standard error.
    static const LogCase unknown = log_cases[8];
    ASSERT_EQ(unknown.code, 0x305);
    running = &unknown;
    key_idle_hook = [] {
        bool ok = row_text(15, 2, MESSAGE_LINE_WIDTH) == centred("Неизвестная ошибка: 0x0305"_866);
        std::fprintf(stderr, ok ? "box shown\n" : "box wrong\n");
    };
    EXPECT_EXIT(report_into_log(), ::testing::ExitedWithCode(4), "box shown");
}

// ---- The speaker signals ----------------------------------------------------------

namespace {

std::vector<std::pair<int, int>> traced_tones;
void trace_tone(int hz, int ms) { traced_tones.push_back({hz, ms}); }
const ScreenBackend tone_trace = {"tones", nullptr, nullptr, nullptr, nullptr, trace_tone, nullptr, nullptr};

class Beeps : public ReportError {
protected:
    void SetUp() override {
        ReportError::SetUp();
        traced_tones.clear();
        screen_set_backend(&tone_trace);
    }
};

using Tones = std::vector<std::pair<int, int>>;
const Tones alert_tones = {{800, 80}, {800, 80}, {800, 80}};

}  // namespace

TEST_F(Beeps, AlertIsThreeShort800HzTones) {
    alert_beep();
    EXPECT_EQ(traced_tones, alert_tones);
}

TEST_F(Beeps, RejectIsALowAndAHighBlip) {
    reject_beep();
    EXPECT_EQ(traced_tones, (Tones{{60, 75}, {640, 10}}));
}

TEST_F(Beeps, EveryShownReportAlertsAndASilentOneDoesNot) {
    report_error(0x107, continue_any_key, silent);
    EXPECT_TRUE(traced_tones.empty());
    report(0x107, continue_any_key, plain);
    EXPECT_EQ(traced_tones, alert_tones);
}
