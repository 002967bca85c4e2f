// The two forms of a dry run's plan (dry_run_plan.h): text for a person,
// and one JSON document for scripts, whose keys the README lists. Both say
// the same; the JSON holds null where the text says nothing.
#include <cstdio>
#include <string>

#include "driver/dry_run_plan.h"
#include "run/host_options.h"
#include "text/json_text.h"

namespace {

// ---- JSON ---------------------------------------------------------------------------

std::string quoted(const std::string& s) { return json_quoted(s); }

// An empty string becomes null here. Fields whose empty value has a meaning of its own, such as
// attributes, go through quoted instead and stay "".
std::string text_or_null(const std::string& s) { return s.empty() ? "null" : quoted(s); }
// Below zero stands for no number. Zero is a real value, so an empty file shows size 0 and not
// null.
std::string number_or_null(long long n) { return n < 0 ? "null" : std::to_string(n); }
std::string letter_or_null(char c) { return c == 0 ? "null" : quoted(std::string(1, c)); }

// An empty vector gives "[]", since the loop adds nothing between the brackets.
std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quoted(items[i]);
    return out + "]";
}

// Each item stands on a line of its own. The comma follows every item but the last, because JSON
// allows none before the closing bracket.
template <typename T, typename F>
std::string objects(const std::vector<T>& items, F one) {
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) out += "    " + one(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    return out + "  ]";
}

// Pads to three digits, so code 1 reads "0x001". A uint16_t takes at most four digits, and
// "0xffff" with its end byte is 7 characters, which fits the buffer.
std::string hex_code(uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%03x", code);
    return text;
}

// ---- Text -------------------------------------------------------------------------

std::string bytes(long long n) { return n == 1 ? "1 byte" : std::to_string(n) + " bytes"; }

// The results are matched as plain strings, and one not listed here falls through to "cannot plan
// it". A new result therefore needs its own branch. The status is added to all of them.
std::string outcome_text(const Plan& p) {
    std::string s;
    if (p.result == "installed") s = "installed";
    else if (p.result == "repaired") s = "repaired";
    else if (p.result == "uninstalled") s = "uninstalled";
    else if (p.result == "no-receipt") s = "the root has no receipt";
    else if (p.result == "refused") s = "refused: nothing is changed";
    else if (p.result == "message") {
        s = "ends with message " + hex_code(p.code) + ": " + p.text;
        if (!p.detail.empty()) s += " (" + p.detail + ")";
    } else if (p.result == "answer-fault") s = "refused by the answer file";
    else if (p.result == "left") s = "left by the user";
    else if (p.result == "drive-held") s = "ends untouched: a drive is held by another installation";
    else if (p.result == "signature-refused") s = "the kit is refused by its signature";
    else if (p.result == "keys-ran-out") s = "the key script ran out";
    else if (p.result == "wrong-call") s = "a wrong call of the installer";
    else if (p.result == "journal") s = "nothing is planned: a drive holds a journal";
    else s = "the dry run cannot plan it";
    return s + " (status " + std::to_string(p.status) + ")";
}

// The head holds the padded action and type only, 18 characters for actions of up to ten letters
// such as "attributes". The path is appended outside the buffer, so its length does not matter.
std::string change_text(const PlanChange& c) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-10s %-4s ", c.action.c_str(), c.directory ? "dir" : "file");
    std::string s = head + c.path;
    std::string detail;
    // Sizes are given for files only. A "keep" change matches none of these actions, so its line
    // carries no detail.
    if (!c.directory) {
        if (c.action == "create") detail = bytes(c.size);
        if (c.action == "replace" || c.action == "attributes")
            detail = bytes(c.size) + (c.size != c.old_size ? ", was " + bytes(c.old_size) : "");
        if (c.action == "remove") detail = "was " + bytes(c.old_size);
    }
    // An "attributes" change shows both sets in any case, a replaced file only when they differ.
    // For a directory no size came before, so the comma is left out. An empty set of letters is
    // written as "none".
    if (c.action == "attributes" || (c.action == "replace" && c.attributes != c.old_attributes)) {
        std::string now = c.attributes.empty() ? "none" : c.attributes;
        std::string was = c.old_attributes.empty() ? "none" : c.old_attributes;
        detail += (detail.empty() ? "" : ", ") + std::string("attributes ") + now + ", were " + was;
    }
    if (!detail.empty()) s += " (" + detail + ")";
    // The answer is read only together with an archive name, as mark() and kept_files() set the
    // two from the same note.
    if (!c.archive.empty()) s += " [" + c.archive + ", answer " + std::string(1, c.answer) + "]";
    if (c.component) s += " [component file]";
    return s + "\n";
}

}  // namespace

// The text up to and including the outcome line. The changes come next, so the plan's status must
// be settled before this is called.
std::string plan_text_head(const Plan& p) {
    const char* run = host_options.receipt_use == ReceiptUse::uninstall ? "uninstall"
                      : host_options.receipt_use == ReceiptUse::repair  ? "repair"
                                                                        : "installation";
    std::string s = std::string("Dry run: nothing was written on any drive. What the ") + run + " would do:\n";
    // An empty kind leaves the installation line out. Any kind but "fresh" is worded as an update,
    // though only "update" itself adds the version number. Likewise any station but "single" and
    // "server" reads as a workstation.
    if (!p.kind.empty()) {
        s += "  " + std::string(p.kind == "fresh" ? "a fresh installation" : "an update") +
             (p.kind == "update" ? " of the installed version " + std::to_string(p.installed_version) : "") +
             " in " + p.target + ", " +
             (p.station == "single" ? "single-user" : p.station == "server" ? "network, the file server"
                                                                            : "network, a workstation") +
             "\n";
    }
    if (p.space_weighed)
        s += "  free space on " + p.space_drive + " " + std::to_string(p.space_needed_kb) + " KB needed, " +
             std::to_string(p.space_found_kb) + " KB found\n";
    for (const PlanDiskette& d : p.diskettes) s += "  diskette " + d.label + " asked for in " + d.drive + " for " + d.file + "\n";
    for (const PlanJournal& j : p.journals) s += "  " + j.line + "\n";
    return s + "Outcome: " + outcome_text(p) + "\n";
}

// The heading travels with the first change, so a plan without changes has no "Changes:" line at
// all.
std::string plan_text_change(const PlanChange& c, bool first) { return (first ? "Changes:\n" : "") + change_text(c); }

// The counts come from the caller and not from a.written and a.kept: plan_write passes an archive
// whose lists were left empty, with the sizes taken from the run's notes.
std::string plan_text_archive(const PlanArchive& a, std::size_t written, std::size_t kept) {
    return "Archive " + a.name + " in " + a.directory + " (answer " + std::string(1, a.answer) + "): " +
           std::to_string(written) + " put in place, " + std::to_string(kept) + " kept\n";
}

// For a plan whose archives are held in memory. plan_write puts out the archives itself and then
// calls plan_text_after_archives directly.
std::string plan_text_tail(const Plan& p) {
    std::string s;
    for (const PlanArchive& a : p.archives) s += plan_text_archive(a, a.written.size(), a.kept.size());
    return s + plan_text_after_archives(p);
}

std::string plan_text_after_archives(const Plan& p) {
    std::string s;
    if (!p.components.empty()) {
        s += "Component files:";
        for (const std::string& c : p.components) s += " " + c;
        s += "\n";
    }
    // The old mark is empty when the earlier table was absent or shorter than 172 bytes (169 + 3,
    // see gather_marks). The "was" part is then dropped.
    for (const PlanMark& m : p.marks)
        s += "Product table " + m.table + ": mark " + m.new_mark + (m.old_mark.empty() ? "" : ", was " + m.old_mark) + "\n";
    if (p.previous_kept) s += "Previous version kept in " + p.previous_in + "\n";
    // The flag is tested first, so an added blank line still counts as added. Otherwise an empty
    // new line means the old one is gone, which is how gather_config_lines reports the old lines
    // of a file that became shorter.
    for (const PlanConfigLine& l : p.config_lines) {
        if (l.added)
            s += l.file + ": added " + l.new_line + "\n";
        else if (l.new_line.empty())
            s += l.file + ": gone " + l.old_line + "\n";
        else
            s += l.file + ": " + l.old_line + " -> " + l.new_line + "\n";
    }
    return s;
}

// Joins the same pieces plan_write puts out one at a time, so a change to a piece shows in both.
std::string plan_text(const Plan& p) {
    std::string s = plan_text_head(p);
    for (std::size_t i = 0; i < p.changes.size(); ++i) s += plan_text_change(p.changes[i], i == 0);
    return s + plan_text_tail(p);
}

// Opens the document and stops right after the "changes" key, with no value begun. What follows
// must be plan_json_change with first set, or plan_json_changes_end(false), which supplies "[]".
std::string plan_json_head(const Plan& p) {
    std::string s = "{\n";
    s += "  \"plan\": 1,\n";
    s += "  \"status\": " + std::to_string(p.status) + ",\n";
    s += "  \"result\": " + quoted(p.result) + ",\n";
    s += "  \"message\": " +
         (p.result == "message" ? "{\"code\": " + quoted(hex_code(p.code)) + ", \"detail\": " + text_or_null(p.detail) +
                                      ", \"text\": " + quoted(p.text) + "}"
                                : std::string("null")) +
         ",\n";
    s += "  \"line\": " + text_or_null(p.line) + ",\n";
    // The version is a number only for an update. Any other kind passes -1, which number_or_null
    // turns into null.
    s += "  \"installation\": " +
         (p.kind.empty() ? std::string("null")
                         : "{\"kind\": " + quoted(p.kind) + ", \"installed_version\": " +
                               number_or_null(p.kind == "update" ? p.installed_version : -1) +
                               ", \"version_text\": " + text_or_null(p.version_text) + ", \"target\": " +
                               quoted(p.target) + ", \"station\": " + quoted(p.station) + "}") +
         ",\n";
    s += "  \"space\": " +
         (p.space_weighed ? "{\"drive\": " + quoted(p.space_drive) + ", \"needed_kb\": " +
                                std::to_string(p.space_needed_kb) + ", \"found_kb\": " + std::to_string(p.space_found_kb) + "}"
                          : std::string("null")) +
         ",\n";
    s += "  \"diskettes\": " + objects(p.diskettes, [](const PlanDiskette& d) {
             return "{\"label\": " + quoted(d.label) + ", \"drive\": " + quoted(d.drive) + ", \"file\": " + quoted(d.file) +
                    "}";
         }) + ",\n";
    return s + "  \"changes\": ";
}

// The separator goes before the object: the first change opens the array, each later one begins
// with a comma. A change can so be written as soon as it is met, without knowing whether another
// follows. Null attributes mean that side does not apply (no new state for "remove", no old one
// for "create", neither for "keep"), while "" means a file or directory with none set.
std::string plan_json_change(const PlanChange& c, bool first) {
    return (first ? "[\n    " : ",\n    ") + std::string("{\"action\": ") + quoted(c.action) + ", \"type\": " +
           quoted(c.directory ? "directory" : "file") + ", \"path\": " + quoted(c.path) + ", \"host\": " +
           text_or_null(c.host) + ", \"size\": " + number_or_null(c.size) + ", \"old_size\": " +
           number_or_null(c.old_size) + ", \"attributes\": " +
           (c.action == "remove" || c.action == "keep" ? "null" : quoted(c.attributes)) + ", \"old_attributes\": " +
           (c.action == "create" || c.action == "keep" ? "null" : quoted(c.old_attributes)) + ", \"archive\": " +
           text_or_null(c.archive) + ", \"answer\": " + letter_or_null(c.answer) +
           ", \"component\": " + (c.component ? "true" : "false") + "}";
}

// Without a change the array was never opened, so both brackets are written here.
std::string plan_json_changes_end(bool any_change) { return any_change ? "\n  ],\n" : "[],\n"; }

// Leaves the object open after the "written" key. The caller adds that list, then the "kept" key
// with its list, and the closing brace. The first call also writes the "archives" key.
std::string plan_json_archive_head(const PlanArchive& a, bool first) {
    return (first ? "  \"archives\": [\n    " : ",\n    ") + std::string("{\"name\": ") + quoted(a.name) +
           ", \"directory\": " + quoted(a.directory) + ", \"answer\": " + letter_or_null(a.answer) + ", \"written\": ";
}

// Opens the list but never closes it. The caller writes "]", or "[]" when there was no item.
std::string plan_json_list_item(const std::string& item, bool first) { return (first ? "[" : ", ") + quoted(item); }

// With no archive even the key is still unwritten, so it is supplied here. This differs from
// plan_json_changes_end, whose key the head has already put out.
std::string plan_json_archives_end(bool any_archive) { return any_archive ? "\n  ],\n" : "  \"archives\": [],\n"; }

// any_change must say whether a change was really written before this, since it decides between
// closing the open array and writing an empty one.
std::string plan_json_tail(const Plan& p, bool any_change) {
    std::string s = plan_json_changes_end(any_change);
    for (std::size_t i = 0; i < p.archives.size(); ++i) {
        const PlanArchive& a = p.archives[i];
        s += plan_json_archive_head(a, i == 0) + list(a.written) + ", \"kept\": " + list(a.kept) + "}";
    }
    return s + plan_json_archives_end(!p.archives.empty()) + plan_json_after_archives(p);
}

// The last part, which closes the document's outer object. plan_write gathers the components,
// marks and configuration lines into the plan before calling it. "journals" must stay the key
// without a comma after it, or a key added behind it must bring one.
std::string plan_json_after_archives(const Plan& p) {
    std::string s = "  \"components\": " + list(p.components) + ",\n";
    s += "  \"product_marks\": " + objects(p.marks, [](const PlanMark& m) {
             return "{\"table\": " + quoted(m.table) + ", \"old\": " + text_or_null(m.old_mark) + ", \"new\": " +
                    quoted(m.new_mark) + "}";
         }) + ",\n";
    // The old side is null for an added line only. A changed line that was blank before shows ""
    // there.
    s += "  \"config_lines\": " + objects(p.config_lines, [](const PlanConfigLine& l) {
             return "{\"file\": " + quoted(l.file) + ", \"old\": " + (l.added ? "null" : quoted(l.old_line)) +
                    ", \"new\": " + text_or_null(l.new_line) + "}";
         }) + ",\n";
    s += "  \"previous_version\": " +
         (p.previous_kept ? "{\"kept_in\": " + quoted(p.previous_in) + "}" : std::string("null")) + ",\n";
    s += "  \"journals\": " + objects(p.journals, [](const PlanJournal& j) {
             return "{\"drive\": " + quoted(j.drive) + ", \"state\": " + quoted(j.state) + ", \"line\": " +
                    quoted(j.line) + "}";
         }) + "\n";
    return s + "}\n";
}

// The whole document from a plan in memory, built of the same pieces and in the same order as
// plan_write uses.
std::string plan_json(const Plan& p) {
    std::string s = plan_json_head(p);
    for (std::size_t i = 0; i < p.changes.size(); ++i) s += plan_json_change(p.changes[i], i == 0);
    return s + plan_json_tail(p, !p.changes.empty());
}
