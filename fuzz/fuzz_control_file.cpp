// libFuzzer harness of the kit's text formats: the line reader, the control
// file's and the scenario file's parsers, and the kit tools' round trip (a
// parsed file printed as a manifest and written again must parse to the same
// fields). Any crash, sanitizer report or broken round trip is a finding.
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

// Every text slot must end inside its slot.
template <std::size_t N>
void terminated(const char (&slot)[N]) {
    check(std::memchr(slot, '\0', N) != nullptr);
}

// The list up to its empty name: what the installer uses of it.
template <std::size_t S, std::size_t N>
std::string names(const char (&list)[S][N]) {
    std::string out;
    for (std::size_t i = 0; i < S && list[i][0] != '\0'; ++i) out += std::string(list[i]) + '\n';
    return out;
}

void same_control(const ControlFile& a, const ControlFile& b) {
    check(std::strcmp(a.title, b.title) == 0);
    check(a.kb_fresh == b.kb_fresh && a.kb_update == b.kb_update && a.control_flags == b.control_flags);
    check(std::strcmp(a.product_table, b.product_table) == 0);
    check(names(a.disk1_files) == names(b.disk1_files));
    check(a.entry_count == b.entry_count);
    for (int i = 0; i < a.entry_count; ++i) {
        check(std::strcmp(a.entries[i].name, b.entries[i].name) == 0);
        check(a.entries[i].flags == b.entries[i].flags);
    }
    check(names(a.cleanup_files) == names(b.cleanup_files));
    check(std::strcmp(a.reserved_word, b.reserved_word) == 0);
    check(std::strcmp(a.server_file, b.server_file) == 0);
    check(std::strcmp(a.version_keyword, b.version_keyword) == 0);
    check(std::strcmp(a.version_row, b.version_row) == 0);
}

// True when a text slot holds an LF: the installer keeps it inside the
// value, but a manifest refuses it (kitdump prints it, mkkit will not write it).
template <std::size_t N>
bool lf_in(const char (&slot)[N]) {
    return std::memchr(slot, '\n', strnlen(slot, N)) != nullptr;
}

bool lf_in(const std::string& text) { return text.find('\n') != std::string::npos; }

// What kitdump prints of a control file holds an LF.
bool holds_lf(const ManifestControl& c) {
    bool lf = lf_in(c.title) || lf_in(c.product) || lf_in(c.reserved) || lf_in(c.server_file) ||
              lf_in(c.version_keyword) || (c.has_row && lf_in(c.version_row));
    for (const std::string& name : c.disk1) lf = lf || lf_in(name);
    for (const ManifestEntry& e : c.entries) lf = lf || lf_in(e.name);
    for (const std::string& name : c.cleanup) lf = lf || lf_in(name);
    return lf;
}

void fuzz_control(const char* text) {
    static ControlFile parsed, again;
    KitParseError why{};
    if (parse_control_text(text, &parsed, &why) != 0) {
        terminated(why.reason);
        return;
    }
    terminated(parsed.title);
    terminated(parsed.product_table);
    for (auto& name : parsed.disk1_files) terminated(name);
    for (auto& e : parsed.entries) terminated(e.name);
    for (auto& name : parsed.cleanup_files) terminated(name);
    terminated(parsed.reserved_word);
    terminated(parsed.server_file);
    terminated(parsed.version_keyword);
    check(std::strlen(parsed.version_row) == 3);
    check(parsed.entry_count >= 0 && parsed.entry_count <= CONTROL_MAX_ENTRIES);

    ManifestControl printed = control_from_parsed(parsed, "F.###");
    std::string manifest = format_control(printed);
    KitManifest kit;
    std::string error;
    // mkkit refuses an LF, and a block without product table or root.
    if (holds_lf(printed) || control_missing_line(printed) != nullptr) {
        check(parse_manifest(manifest, &kit, &error) != 0);
        return;
    }
    check(parse_manifest(manifest, &kit, &error) == 0);
    check(kit.controls.size() == 1);
    std::string written = control_text(kit.controls[0]);
    check(parse_control_text(written.c_str(), &again) == 0);
    same_control(parsed, again);
}

void fuzz_scenario(const char* text) {
    ScenarioFile parsed, again;
    if (parse_scenario_text(text, &parsed) != 0) return;
    check(parsed.count >= 1 && parsed.count <= SCENARIO_MAX_VARIANTS && parsed.count <= parsed.announced);
    // The least control block a manifest takes: a product and its root.
    std::string manifest = "control F.###\nproduct x\ndir \\X\\ id 1\n" + format_scenario(scenario_from_parsed(parsed));
    KitManifest kit;
    std::string error;
    bool lf = false;
    for (int i = 0; i < parsed.count; ++i)
        lf = lf || lf_in(parsed.variants[i].title) || lf_in(parsed.variants[i].control_name);
    if (lf) {
        check(parse_manifest(manifest, &kit, &error) != 0);
        return;
    }
    check(parse_manifest(manifest, &kit, &error) == 0);
    std::string written = scenario_text(kit.scenario);
    check(parse_scenario_text(written.c_str(), &again) == 0);
    check(again.announced == parsed.announced && again.count == parsed.count);
    for (int i = 0; i < parsed.count; ++i) {
        check(std::strcmp(parsed.variants[i].title, again.variants[i].title) == 0);
        check(std::strcmp(parsed.variants[i].control_name, again.variants[i].control_name) == 0);
    }
}

// The reader on its own, with small buffers: it must move on every line and
// never write past a capacity.
void fuzz_reader(const char* text, std::size_t length, unsigned seed) {
    const char* cursor = text;
    int lines = 0;
    while (*cursor != '\0') {
        std::size_t capacity = 1 + (seed + lines) % 9;
        char buf[12];
        std::memset(buf, 0x5A, sizeof buf);
        bool overlong = false;
        const char* before = cursor;
        int consumed = read_token(&cursor, buf, capacity, &overlong);
        check(cursor > before && cursor <= text + length);
        check(consumed >= 1);
        check(std::strlen(buf) < capacity);
        for (std::size_t i = capacity; i < sizeof buf; ++i) check(buf[i] == 0x5A);
        ++lines;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // ends with a NUL
    fuzz_control(text.c_str());
    fuzz_scenario(text.c_str());
    fuzz_reader(text.c_str(), std::strlen(text.c_str()), size > 0 ? data[0] : 0);
    return 0;
}
