// libFuzzer harness of mkkit's reader: the input is a manifest. Whatever
// parse_manifest accepts must be written so that the installer's parser
// reads it back as the manifest said (mkkit followed by kitdump gives the
// block back), or be refused by that parser as a whole (a kit over the
// format's capacities, which kitdump --check names). A crash, a sanitizer
// report or a block that comes back different is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/control_file.h"
#include "kit/scenario_file.h"
#include "tools/manifest.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The manifest block of a control as kitdump prints it, with what the
// format documents as not kept: of a version row only two characters count.
std::string canonical(ManifestControl c) {
    if (c.has_row) {
        if (c.version_row.size() > 2) c.version_row.resize(2);
        while (!c.version_row.empty() && c.version_row.back() == ' ') c.version_row.pop_back();
    }
    return format_control(c);
}

void round_trip_control(const ManifestControl& c) {
    static ControlFile parsed;
    std::string text = control_text(c);
    KitParseError why{};
    if (parse_control_text(text.c_str(), &parsed, &why) != 0) return;
    ManifestControl back = control_from_parsed(parsed, c.file_name);
    check(canonical(back) == canonical(c));
}

void round_trip_scenario(const ManifestScenario& s) {
    static ScenarioFile parsed;
    std::string text = scenario_text(s);
    KitParseError why{};
    if (parse_scenario_text(text.c_str(), &parsed, &why) != 0) return;
    ManifestScenario back = scenario_from_parsed(parsed);
    // The menu keeps the first four variants; the tag is not given back.
    ManifestScenario want = s;
    want.tag = back.tag;
    if (want.count < 0) want.count = static_cast<long>(want.variants.size());
    if (want.variants.size() > static_cast<std::size_t>(SCENARIO_MAX_VARIANTS))
        want.variants.resize(SCENARIO_MAX_VARIANTS);
    check(format_scenario(back) == format_scenario(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    KitManifest kit;
    std::string error;
    if (parse_manifest(text, &kit, &error) != 0) {
        check(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    for (const ManifestControl& c : kit.controls) round_trip_control(c);
    if (kit.scenario.present) round_trip_scenario(kit.scenario);
    return 0;
}
