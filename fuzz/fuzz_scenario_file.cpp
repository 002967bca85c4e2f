// libFuzzer harness of "scen.set" as the scenario menu takes it: the
// descrambled text through the parser, and for an accepted file the
// invariants the menu relies on (at most four variants, every title and
// name ended inside its buffer and shorter than a line, no more variants
// than announced). Any crash, sanitizer report or broken invariant is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/scenario_file.h"
#include "kit/scramble.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void terminated(const char (&slot)[SCENARIO_LINE_SIZE]) {
    const void* end = std::memchr(slot, '\0', SCENARIO_LINE_SIZE);
    check(end != nullptr);
    check(std::memchr(slot, '\r', static_cast<const char*>(end) - slot) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size >= SCENARIO_FILE_LIMIT) return 0;  // the loader refuses these
    // The file as it lies on the diskette: scrambled, then taken back.
    std::string text(reinterpret_cast<const char*>(data), size);
    scramble_bytes(text.data(), text.size());
    scramble_bytes(text.data(), text.size());
    static ScenarioFile parsed;
    KitParseError why{};
    std::memset(&parsed, 0x5A, sizeof parsed);
    if (parse_scenario_text(text.c_str(), &parsed, &why) != 0) {
        check(std::memchr(why.reason, '\0', sizeof why.reason) != nullptr);
        check(why.line >= 1);
        return 0;
    }
    check(parsed.count >= 1 && parsed.count <= SCENARIO_MAX_VARIANTS);
    check(parsed.count <= parsed.announced);
    for (int i = 0; i < parsed.count; ++i) {
        terminated(parsed.variants[i].title);
        terminated(parsed.variants[i].control_name);
    }
    for (int i = parsed.count; i < SCENARIO_MAX_VARIANTS; ++i) check(parsed.variants[i].title[0] == '\0');
    // The tag is the first line exactly.
    check(std::strncmp(text.c_str(), SCENARIO_TAG, std::strlen(SCENARIO_TAG)) == 0);
    return 0;
}
