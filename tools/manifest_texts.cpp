// The installer's texts a manifest block stands for (CP866 lines ended by
// CR LF, not yet scrambled), the block made back from parsed files, and
// the DOS name rules of a kit's files.
#include <cstdio>
#include <cstring>

#include "text/ascii_text.h"
#include "tools/manifest.h"
#include "tools/manifest_lex.h"

namespace {

void add_line(std::string& text, const std::string& line) {
    text += line;
    text += "\r\n";
}

}  // namespace

std::string control_text(const ManifestControl& c) {
    std::string text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", c.control_flags);
    add_line(text, c.signature);
    add_line(text, c.title);
    add_line(text, std::to_string(c.kb_fresh));
    add_line(text, std::to_string(c.kb_update));
    add_line(text, hex);
    add_line(text, c.product);
    add_line(text, std::to_string(c.disk1.size()));
    for (const std::string& name : c.disk1) add_line(text, name);
    add_line(text, std::to_string(c.entries.size()));
    for (const ManifestEntry& e : c.entries) add_line(text, e.name);
    for (const ManifestEntry& e : c.entries) add_line(text, std::to_string(e.flags));
    add_line(text, std::to_string(c.cleanup.size()));
    for (const std::string& name : c.cleanup) add_line(text, name);
    add_line(text, c.reserved);
    add_line(text, c.server_file);
    add_line(text, c.version_keyword);
    if (c.has_row) add_line(text, c.version_row);
    return text;
}

std::string scenario_text(const ManifestScenario& s) {
    std::string text;
    add_line(text, s.tag);
    add_line(text, std::to_string(s.count >= 0 ? s.count : static_cast<long>(s.variants.size())));
    for (const ManifestScenario::Variant& v : s.variants) {
        add_line(text, v.title);
        add_line(text, v.control_name);
    }
    return text;
}

ManifestControl control_from_parsed(const ControlFile& p, const std::string& file_name) {
    ManifestControl c;
    c.file_name = file_name;
    c.title = p.title;
    c.kb_fresh = p.kb_fresh;
    c.kb_update = p.kb_update;
    c.control_flags = static_cast<uint16_t>(p.control_flags);
    c.product = p.product_table;
    for (int i = 0; i < CONTROL_DISK1_SLOTS && p.disk1_files[i][0] != '\0'; ++i) c.disk1.push_back(p.disk1_files[i]);
    for (int i = 0; i < p.entry_count; ++i) c.entries.push_back({p.entries[i].name, p.entries[i].flags});
    for (int i = 0; i < CONTROL_CLEANUP_SLOTS && p.cleanup_files[i][0] != '\0'; ++i)
        c.cleanup.push_back(p.cleanup_files[i]);
    c.reserved = p.reserved_word;
    c.server_file = p.server_file;
    c.version_keyword = p.version_keyword;
    c.has_row = manifest_equal_nocase(c.version_keyword, "version");
    if (c.has_row) {
        // Only the first two characters of the row line count.
        std::string row(p.version_row, 2);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        c.version_row = row;
    }
    return c;
}

ManifestScenario scenario_from_parsed(const ScenarioFile& p) {
    ManifestScenario s;
    s.present = true;
    s.count = p.announced;
    for (int i = 0; i < p.count; ++i) s.variants.push_back({p.variants[i].control_name, p.variants[i].title});
    return s;
}

bool is_dos_name(const std::string& name) {
    static const char* const kSpecial = "!#$%&'()-@^_`{}~";
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (const std::string* part : {&base, &ext})
        for (char c : *part) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c != '\0' && std::strchr(kSpecial, c) != nullptr);
            if (!ok) return false;
        }
    return true;
}

std::string kit_upper(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = ascii_upper(c);
    return out;
}
