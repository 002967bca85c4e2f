// The scenario file "scen.set": the list of a kit's variants, each a title
// for the menu and the name of its control file. This file owns the format
// and its parser; the menu that shows the list, and the loading (through
// load_kit_text of kit/control_file.h), belong to the scenario menu.
#pragma once

#include <cstdint>

#include "kit/control_file.h"

// The first line, compared exactly.
inline constexpr const char* SCENARIO_TAG = "maksa-maksa-pabibaksa";

enum {
    SCENARIO_MAX_VARIANTS = 4,  // pairs beyond the fourth are ignored
    SCENARIO_LINE_SIZE = 80,    // title and name buffers, terminator included
    SCENARIO_TITLE_WIDTH = 40,  // the menu's list: a wider title cannot be shown
};
// Scenario files of this size or more are damaged.
enum : uint32_t { SCENARIO_FILE_LIMIT = 32768 };

struct ScenarioVariant {
    char title[SCENARIO_LINE_SIZE];         // shown in the menu
    char control_name[SCENARIO_LINE_SIZE];  // "*.###" in the distribution directory
};

struct ScenarioFile {
    int announced;  // the count on line 2, as written
    int count;      // variants read: the count, at most SCENARIO_MAX_VARIANTS
    ScenarioVariant variants[SCENARIO_MAX_VARIANTS];
};

// Parses a descrambled "scen.set" text (NUL-terminated) into *out, which it
// clears first. 0 when accepted; -1 when the file is damaged, with *why
// filled when given: a first line other than the tag, a count that is not a
// number or is below 1, fewer lines than the variants to be read, or a line
// of SCENARIO_LINE_SIZE characters or more. The menu reports -1 as code
// 0x107, as it does a wrong tag.
int parse_scenario_text(const char* text, ScenarioFile* out, KitParseError* why = nullptr);
