// The scenario menu: "scen.set" loaded through the kit-text loader of the
// control file, parsed by scenario_file.cpp, the variant asked of the
// answer source (its keyboard form is the pick list inside the dialog box
// here), and the chosen variant's control file found. The title screen
// under it is opened and closed by the driver.
#include "dialogs/scenario_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "files/kit_checks.h"
#include "kit/control_file.h"
#include "kit/scenario_file.h"
#include "messages/report_error.h"
#include "run/answer_source.h"
#include "run/answers.h"
#include "term/keyboard.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

constexpr const char* scenario_name = "scen.set";
// The list: screen rows 17-19, columns 6-45, borderless.
enum { LIST_TOP = 17, LIST_LEFT = 6, LIST_BOTTOM = 19, LIST_RIGHT = 45 };
static_assert(LIST_RIGHT - LIST_LEFT + 1 == SCENARIO_TITLE_WIDTH, "the list is as wide as a title may be");

[[noreturn]] void damaged() { report_fatal(0x107, plain); }

// The bottom row of the menu: F10 is the only key it names.
void menu_bottom_row() {
    win_open(BOTTOM_ROW, 1, BOTTOM_ROW, 79, BORDER_BLANK, ATTR_BOTTOM_ROW, ATTR_BOTTOM_ROW);
    win_print(0, 70, ATTR_BOTTOM_ROW, "F10.Выход"_866);
    win_print(0, 70, ATTR_KEY_NAME, "F10");
    cursor_hide();
}

}  // namespace

int scenario_menu_keyboard(const ScenarioFile& menu) {
    const char* titles[SCENARIO_MAX_VARIANTS + 1] = {};
    for (int i = 0; i < menu.count; ++i) titles[i] = menu.variants[i].title;
    frame_box(FRAME_DIALOG_BOX);
    win_print(14, 8, ATTR_QUESTION, "Выберите нужный вариант установки :"_866);
    menu_bottom_row();
    // Tab shows the list again, as in the Yes/No questions.
    int chosen;
    do {
        chosen = pick_list(LIST_TOP, LIST_LEFT, LIST_BOTTOM, LIST_RIGHT, BORDER_BLANK, 3, ATTR_HINT, ATTR_FIELD, titles,
                           0, nullptr);
    } while (chosen == KEY_TAB);
    win_close();
    return chosen;
}

int scenario_menu(char* name, uint32_t* size) {
    DosFind find;
    if (dos_findfirst(scenario_name, &find, DOS_A_NORMAL) != 0) return 0;

    static ScenarioFile scenario;
    char* text = nullptr;
    if (uint16_t code = load_kit_text(scenario_name, find.size, SCENARIO_FILE_LIMIT, &text)) {
        kit_checks_failed();
        report_fatal(code, plain);
    }
    int parsed = parse_scenario_text(text, &scenario);
    std::free(text);
    if (parsed != 0) damaged();

    // A title wider than the list cannot be shown: the list would not open
    // and the run would end as if the user had left the menu.
    for (int i = 0; i < scenario.count; ++i)
        if (std::strlen(scenario.variants[i].title) > SCENARIO_TITLE_WIDTH) damaged();

    int chosen = answer_source().variant(scenario);
    if (chosen < 0) return -1;

    const char* control = scenario.variants[chosen].control_name;
    answer_taken(ANSWER_VARIANT, -1, control);
    if (dos_findfirst(control, &find, DOS_A_NORMAL) != 0) damaged();
    // The name as found, so that the loader opens the very file found.
    std::snprintf(name, SCENARIO_LINE_SIZE, "%s", find.name);
    *size = find.size;
    return 0;
}
