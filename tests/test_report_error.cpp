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

#include "driver/install_state.h"
#include "messages/message_tables.h"
#include "messages/report_error.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/screen_backends.h"
#include "platform/speaker.h"
#include "platform/screen.h"
#include "support/run_program.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

// The screen as it stood while report_error waited for its key.
ScreenState at_wait;
int idle_calls = 0;
void capture_screen() {
    at_wait = screen;
    ++idle_calls;
}

// Text of a screen row from column `col`, `n` cells, as CP866.
std::string row_text(const ScreenState& s, int row, int col = 0, int n = SCREEN_COLS - 0) {
    std::string out;
    for (int c = col; c < col + n && c < SCREEN_COLS; ++c) out += static_cast<char>(s.cells[row][c].ch);
    return out;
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
        install_state_reset();
        screen_reset();
        win_close_all();
        key_idle_hook = capture_screen;
        idle_calls = 0;
        dos_errno = 0;
    }
    void TearDown() override {
        kbd_stop_script();
        key_idle_hook = nullptr;
        win_close_all();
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

// Runs `body` in a child whose standard output is the log file `log`
// (text mode, as the installer opens it) and which exits with status 7
// when report_error returns.
void run_with_log(const std::string& log, void (*body)()) {
    install_state_reset();
    screen_reset();
    if (dos_reopen_stdout(log.c_str(), "wt+") != 0) std::_Exit(90);
    install_state.log_open = true;
    body();
    dos_printf("after");
    std::exit(7);
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class ReportErrorLog : public ::testing::Test {
protected:
    std::string dir, log_host, log_dos;
    void SetUp() override {
        dir = make_temp_dir("report_log");
        dos_reset_drives();
        ASSERT_EQ(dos_map_drive(2, {dir}), 0);
        ASSERT_EQ(dos_set_drive(2), 0);
        log_dos = "C:\\INS_INFO.$$$";
        log_host = dir + "/INS_INFO.$$$";
    }
    void TearDown() override {
        dos_reset_drives();
        remove_tree_host(dir);
    }
    std::string log() const { return read_host_file(log_host); }
};

}  // namespace

TEST_F(ReportErrorLog, FatalEntryWithDosReportByteForByte) {
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_SPACE});
                                 std::snprintf(install_state.detail_line,
                                               sizeof install_state.detail_line, "%s",
                                               "Ошибка создания \\ins_info.$$$"_866);
                                 dos_errno = 2;
                                 report_error(0x002, exit_any_key, with_dos_report);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), crlf(std::string("Ошибка создания \\ins_info.$$$\n"_866) +
                          "Error! Type=   2, Errno=2\n" +
                          "Невозможно создать данный файл.\nОбратитесь  в  компанию  ЗЕЛВО!"_866 +
                          "DOS report: No such file or directory ( 2)\n"));
}

TEST_F(ReportErrorLog, TextWithoutLineBreakAfterIt) {
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ENTER});
                                 dos_errno = 5;
                                 report_error(0x107, exit_any_key, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), crlf(std::string("Error! Type= 107, Errno=5\n") + messages_1[7]));
}

static ReportMode fatal_mode;

TEST_F(ReportErrorLog, ReportFatalEndsTheRunAfterTheEntryEvenWhenAskedForSilence) {
    for (ReportMode mode : {plain, silent}) {
        SCOPED_TRACE(mode);
        fatal_mode = mode;  // the child is a fork and sees it
        EXPECT_EXIT(run_with_log(log_dos,
                                 [] {
                                     kbd_use_script({KEY_ENTER});
                                     dos_errno = 5;
                                     report_fatal(0x107, fatal_mode);
                                 }),
                    ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(log(), crlf(std::string("Error! Type= 107, Errno=5\n") + messages_1[7]));
    }
}

TEST_F(ReportErrorLog, EnterOrF10LogsAndReturnsOnEnterEndsOnF10) {
    auto entry = crlf(std::string("Не найден файл A:\\DISK2.ARJ\n"_866) + "Error! Type=   0, Errno=0\n" +
                      messages_0[0]);
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ENTER});
                                 std::snprintf(install_state.detail_line,
                                               sizeof install_state.detail_line, "%s",
                                               "Не найден файл A:\\DISK2.ARJ"_866);
                                 report_error(0x000, enter_or_f10, plain);
                             }),
                ::testing::ExitedWithCode(7), "");
    // The next output continues on the text's last line.
    EXPECT_EQ(log(), entry + "after");

    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_F10});
                                 std::snprintf(install_state.detail_line,
                                               sizeof install_state.detail_line, "%s",
                                               "Не найден файл A:\\DISK2.ARJ"_866);
                                 report_error(0x000, enter_or_f10, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), entry);
}

TEST_F(ReportErrorLog, ContinueAnyKeyNeverLogs) {
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ESC});
                                 std::snprintf(install_state.detail_line,
                                               sizeof install_state.detail_line, "ДИСК 3"_866);
                                 report_error(0x004, continue_any_key, plain);
                             }),
                ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(log(), "after");
}

TEST_F(ReportErrorLog, OverWideDetailIsLoggedWhole) {
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ENTER});
                                 std::string wide(70, 'W');
                                 std::snprintf(install_state.detail_line,
                                               sizeof install_state.detail_line, "%s", wide.c_str());
                                 report_error(0x00B, exit_any_key, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log().substr(0, 72), std::string(70, 'W') + "\r\n");
}

TEST_F(ReportErrorLog, UnknownCodeShowsItsDigitsAndEndsTheRun) {
    // The box is checked in the child during the key wait; the verdict shows
    // on standard error.
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 key_idle_hook = [] {
                                     bool ok = row_text(screen, 15, 2, MESSAGE_LINE_WIDTH) ==
                                               centred("Неизвестная ошибка: 0x0305"_866);
                                     std::fprintf(stderr, ok ? "box shown\n" : "box wrong\n");
                                 };
                                 // Asked to continue: an unknown code ends the run anyway.
                                 kbd_use_script({KEY_ENTER});
                                 report_error(0x305, continue_any_key, plain);
                             }),
                ::testing::ExitedWithCode(0), "box shown");
    EXPECT_EQ(log(), crlf(std::string("Error! Type= 305, Errno=0\n") + "Неизвестная ошибка: 0x0305"_866));
}

TEST_F(ReportErrorLog, RowWithoutTextIsAnUnknownCode) {
    // An empty row, and an index past the end of its table.
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ENTER});
                                 report_error(0x006, continue_any_key, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), crlf(std::string("\nError! Type=   6, Errno=0\n") + "Неизвестная ошибка: 0x0006"_866));
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ENTER});
                                 report_error(0x1FF, enter_or_f10, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), crlf(std::string("Error! Type= 1ff, Errno=0\n") + "Неизвестная ошибка: 0x01ff"_866));
}

TEST_F(ReportErrorLog, ErrorNumberAboveTheTableIsUnknownError) {
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 kbd_use_script({KEY_ENTER});
                                 dos_errno = 35;
                                 report_error(0x210, exit_any_key, with_dos_report);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), crlf(std::string("Error! Type= 210, Errno=35\n") + messages_2[0x10] +
                          "DOS report: Unknown error (35)\n"));
}

TEST_F(ReportErrorLog, Code10BNamesTheInstalledProgram) {
    write_host_file(dir + "/ZEL.EXE", "MZ");
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 ASSERT_EQ(dos_chdir("C:\\"), 0);
                                 kbd_use_script({KEY_ENTER});
                                 report_error(0x10B, exit_any_key, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), crlf(std::string("Error! Type= 10b, Errno=0\n") +
                          "ВНИМАНИЕ ! Для корректной установки необходимо\n"
                          "хотя бы раз запустить программу\nБухгалтерия\n"
                          "После ее запуска повторите установку.\n"_866));
}

TEST_F(ReportErrorLog, ErrorNumberIsTheOneAtTheCall) {
    // fill_program_name looks for files that are not there; the report still
    // names the caller's error.
    EXPECT_EXIT(run_with_log(log_dos,
                             [] {
                                 install_state.source_letter = 'C';
                                 std::snprintf(install_state.source_dir,
                                               sizeof install_state.source_dir, "\\NOKIT");
                                 kbd_use_script({KEY_ENTER});
                                 dos_errno = 0;
                                 report_error(0x10B, exit_any_key, plain);
                             }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(log().substr(0, 27), "Error! Type= 10b, Errno=0\r\n");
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
        speaker_reset();
        traced_tones.clear();
        screen_set_backend(&tone_trace);
    }
    void TearDown() override {
        screen_set_backend(nullptr);
        speaker_reset();
        ReportError::TearDown();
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
