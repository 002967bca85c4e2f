// The screens a person sees most, from the real installer headless, each
// against its expected file in tests/screens/ (text, attributes, cursor):
// the target dialog, the network question, the diskette prompt, a message
// box, the success window and the reminder screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/expected_screen.h"
#include "tests/support/install_scenario.h"
#include "tests/support/screen_waits.h"

namespace {

class Screens : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.create("screens")); }
    void TearDown() override { s.remove(); }
    InstallScenario s;
};

// Three diskettes: the path and the network question answered with Enter,
// a key at each prompt puts the diskette in; the success window and the
// reminder screen take a key each. The message box of the missing file
// comes when no diskette in the drive holds diskette 2's file. F4 at the
// prompt puts diskette 2 in by hand, and row 24 says so.
TEST_F(Screens, TheOnesAPersonSeesMostMatchTheirFiles) {
    std::string why;
    ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
    ProgramResult r = s.run("Enter Enter Enter Enter Enter Enter");
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    std::vector<ScreenWait> waits = parse_screen_dump(s.screens());
    // Diskette 2 away: the changer holds none with its file.
    std::filesystem::rename(s.kit.disk(2), s.kit.dir + "/away");
    s.clear_c();
    ProgramResult missing = s.run("Enter Enter Enter F10");
    ASSERT_EQ(missing.status, 4) << missing.err;
    for (const ScreenWait& w : parse_screen_dump(s.screens())) waits.push_back(w);
    // F4 at the prompt of a changer: row 24 shows the diskette put in.
    std::filesystem::rename(s.kit.dir + "/away", s.kit.disk(2));
    s.clear_c();
    ProgramResult swapped = s.run("Enter Enter F4 Enter Enter Enter Enter");
    ASSERT_EQ(swapped.status, 0) << swapped.err;
    for (const ScreenWait& w : parse_screen_dump(s.screens())) waits.push_back(w);
    auto cursor_shown = [](const ScreenWait& w) { return w.cursor.ends_with(" shown"); };
    const struct {
        const char* file;
        std::function<bool(const ScreenWait&)> is;  // the first wait that is it
    } screens[] = {
        {"target_dialog", [&](const ScreenWait& w) { return w.shows("Куда устанавливать") && cursor_shown(w); }},
        {"network_question", [&](const ScreenWait& w) { return w.shows("Сетевая версия") && !cursor_shown(w); }},
        {"diskette_prompt", [](const ScreenWait& w) { return w.shows("ДИСК 2"); }},
        {"diskette_prompt_after_f4", [](const ScreenWait& w) { return w.shows("ДИСК 2") && w.shows("A: DISK2"); }},
        {"message_box", [](const ScreenWait& w) { return w.shows("Не найден файл A:two.bin"); }},
        {"success_window", [](const ScreenWait& w) { return w.shows("Программа  установлена  успешно !"); }},
        {"reminder_screen", [](const ScreenWait& w) { return w.shows("Убедитесь в наличии следующих"); }},
    };
    for (const auto& screen : screens) {
        const ScreenWait* seen = nullptr;
        for (const ScreenWait& w : waits)
            if (!seen && screen.is(w)) seen = &w;
        ASSERT_NE(seen, nullptr) << screen.file << " never came:\n" << s.screens();
        EXPECT_TRUE(screen_matches(screen.file, seen->block())) << "wait " << seen->number;
    }
}

// Without a changer F4 is an ordinary key, and no screen names a diskette:
// the prompt for diskette 2 with only diskette 1 mapped goes on to the
// missing file's box, as any key does.
TEST_F(Screens, WithoutAChangerNoScreenNamesTheDiskette) {
    std::string why;
    ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
    std::vector<std::string> args = s.kit.headless_options(s.kit.dir + "/screens.txt", true);
    args[1] = "A=" + s.kit.disk(1);
    s.kit.write_keys("Enter Enter F4 F10");
    ProgramResult r = s.kit.run_start(args);
    ASSERT_EQ(r.status, 4) << r.err;
    std::vector<ScreenWait> waits = parse_screen_dump(read_host_file(s.kit.dir + "/screens.txt"));
    bool box = false;
    for (const ScreenWait& w : waits) {
        EXPECT_FALSE(w.shows("A: DISK")) << "wait " << w.number;
        box = box || w.shows("Не найден файл A:two.bin");
    }
    EXPECT_TRUE(box) << "F4 answered the prompt as any key does";
}

}  // namespace
