// The parser of "scen.set". The text comes descrambled, with the same line
// reader as the control file; lines past the variants it reads are ignored.
#include "kit/scenario_file.h"

#include <cstdio>
#include <cstring>

namespace {

// Returns -1 in every case, so a check can record its reason and leave the parser in one
// statement. A null why is skipped, and a reason too long for its buffer is cut.
int reject(KitParseError* why, int line, const char* reason) {
    if (why != nullptr) {
        why->line = line;
        std::snprintf(why->reason, sizeof why->reason, "%s", reason);
    }
    return -1;
}

}  // namespace

int parse_scenario_text(const char* text, ScenarioFile* out, KitParseError* why) {
    std::memset(out, 0, sizeof *out);
    const char* cursor = text;
    char line[SCENARIO_LINE_SIZE];
    bool overlong = false;

    read_token(&cursor, line, sizeof line, &overlong);
    if (overlong || std::strcmp(line, SCENARIO_TAG) != 0) return reject(why, 1, "first line is not the scenario tag");

    read_token(&cursor, line, sizeof line, &overlong);
    long count = 0;
    if (overlong || !scan_decimal_field(line, &count)) return reject(why, 2, "number of variants is not a number");
    if (count < 1) return reject(why, 2, "number of variants is below 1");
    // A count of 40000 is kept as 32767, which fits an int of any size.
    out->announced = count > 0x7FFF ? 0x7FFF : static_cast<int>(count);

    int wanted = count < SCENARIO_MAX_VARIANTS ? static_cast<int>(count) : SCENARIO_MAX_VARIANTS;
    int number = 2;
    for (int i = 0; i < wanted; ++i) {
        ScenarioVariant& v = out->variants[i];
        char* slots[2] = {v.title, v.control_name};
        for (char* slot : slots) {
            ++number;
            // Tested before the read, so a text that ends early is rejected instead of yielding an
            // empty title or name.
            if (*cursor == '\0') return reject(why, number, "fewer lines than the number of variants");
            read_token(&cursor, slot, SCENARIO_LINE_SIZE, &overlong);
            if (overlong) return reject(why, number, "line of 80 characters or more");
        }
        // Raised only after both lines of a pair are in: a rejection in the third pair leaves 2
        // here.
        out->count = i + 1;
    }
    return 0;
}
