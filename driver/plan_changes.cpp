// The dry run's plan written while its changes are found: the overlays'
// upper layers are walked directory by directory, and each change goes
// out as it is met, marked with the archive that wrote it; only the few
// things said after the changes are kept until then (the component files,
// the product tables' marks, the configuration files' lines). The plan's
// head and the run's notes are dry_run_plan.cpp's; the forms of the text
// are plan_output.cpp's.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "driver/dry_run_plan.h"
#include "files/file_copy.h"
#include "host/host_files.h"
#include "host/host_output.h"
#include "host/overlay_changes.h"
#include "host/overlay_mounts.h"
#include "run/host_options.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/run_notes.h"
#include "text/ascii_text.h"
#include "text/cp866.h"

namespace {

// The product table's network mark.
constexpr std::size_t kMarkAt = 169, kMarkLength = 3;
// The configuration files are edited whole up to this size.
constexpr std::size_t kConfigLimit = 65535;
// The plan goes out in parts of about this size.
constexpr std::size_t kPart = 64 * 1024;

std::string utf8(const std::string& cp866) { return cp866_to_utf8(cp866); }

std::string drive_text(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

std::string upper(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

// The plan's text on its way out.
struct Writer {
    bool json;
    std::string part;
    bool any_change = false;

    void put(const std::string& text) {
        part += text;
        if (part.size() >= kPart) {
            dos_console_part(part);
            part.clear();
        }
    }
    void change(const PlanChange& c) {
        put(json ? plan_json_change(c, !any_change) : plan_text_change(c, !any_change));
        any_change = true;
    }
};

// A file read against its layer, at the end: where it lies.
struct Place {
    const OverlayLayer* layer = nullptr;
    std::string rel;
};

// What the changes say that is written after them.
struct After {
    std::string root;  // the target drive's root, "C:\"
    std::vector<std::string> tables;  // the product tables' DOS paths (CP866, upper case)
    std::map<std::string, Place> places;  // of those and of the configuration files
    std::map<std::string, std::string> components;  // DOS path -> path (UTF-8), in DOS order
};

// Every file an archive put in place, with the archive, sorted by path
// (of one path the archive that put it last comes last); the notes hold
// the paths.
using Writers = std::vector<std::pair<std::string_view, const ArchiveNote*>>;

Writers writers_of_files() {
    Writers w;
    std::size_t n = 0;
    for (const ArchiveNote& a : run_notes.archives) n += a.written.size();
    w.reserve(n);
    for (const ArchiveNote& a : run_notes.archives)
        for (const std::string& path : a.written) w.emplace_back(path, &a);
    std::stable_sort(w.begin(), w.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return w;
}

const ArchiveNote* writer_of(const Writers& writers, std::string_view dos) {
    auto end = std::upper_bound(writers.begin(), writers.end(), dos,
                                [](std::string_view d, const auto& x) { return d < x.first; });
    if (end == writers.begin() || (end - 1)->first != dos) return nullptr;
    return (end - 1)->second;
}

PlanChange plan_change(const OverlayLayer& layer, const OverlayChange& c, std::string* dos) {
    PlanChange p;
    static const char* const actions[] = {"create", "replace", "attributes", "remove"};
    p.action = actions[c.action];
    p.directory = c.directory;
    p.host = c.rel.empty() ? layer.dir : (layer.dir == "/" ? "/" : layer.dir + "/") + c.rel;
    if (dos_host_path_as_dos(p.host, dos) != 0) *dos = p.host;
    p.path = utf8(*dos);
    if (c.action != OverlayChange::REMOVED) {
        p.size = c.size;
        p.attributes = dos_attr_letters(dos_attr_of_stored(c.attrib, c.mode | (c.directory ? S_IFDIR : S_IFREG)));
    }
    if (c.action != OverlayChange::MADE) {
        p.old_size = c.old_size;
        p.old_attributes =
            dos_attr_letters(dos_attr_of_stored(c.old_attrib, c.old_mode | (c.directory ? S_IFDIR : S_IFREG)));
    }
    return p;
}

// Marks a change with what else the plan says of its path.
void mark(PlanChange* p, const std::string& dos, const Writers& writers, const OverlayLayer& layer,
          const std::string& rel, After* after) {
    if (const ArchiveNote* a = writer_of(writers, dos)) {
        p->archive = utf8(a->name);
        p->answer = a->answer;
    }
    if (p->directory || p->action == "remove") return;
    if (dos.compare(0, after->root.size(), after->root) == 0) {
        std::string name = dos.substr(after->root.size());
        if (name.find('\\') == std::string::npos && component_file_name(name.c_str())) {
            p->component = true;
            after->components[dos] = p->path;
        }
    }
    bool wanted = dos == "C:\\CONFIG.SYS" || dos == "C:\\AUTOEXEC.BAT" ||
                  std::find(after->tables.begin(), after->tables.end(), dos) != after->tables.end();
    if (wanted) after->places[dos] = Place{&layer, rel};
}

std::string read_part(const Place& place, bool before, std::size_t limit) {
    std::string data;
    if (overlay_read_file(*place.layer, place.rel, before, limit, &data) != 0) return "";
    return data;
}

// The network mark of each product table the run wrote.
void gather_marks(const After& after, Plan* plan) {
    for (const std::string& dos : after.tables) {
        auto it = after.places.find(dos);
        if (it == after.places.end()) continue;
        if (std::any_of(plan->marks.begin(), plan->marks.end(), [&](const PlanMark& m) { return m.table == utf8(dos); }))
            continue;
        std::string was = read_part(it->second, true, kMarkAt + kMarkLength);
        std::string now = read_part(it->second, false, kMarkAt + kMarkLength);
        if (now.size() < kMarkAt + kMarkLength) continue;
        PlanMark m;
        m.table = utf8(dos);
        if (was.size() >= kMarkAt + kMarkLength) m.old_mark = utf8(was.substr(kMarkAt, kMarkLength));
        m.new_mark = utf8(now.substr(kMarkAt, kMarkLength));
        plan->marks.push_back(m);
    }
}

std::vector<std::string> text_lines(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte-order mark stays first
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

// The lines of CONFIG.SYS and AUTOEXEC.BAT the run added or changed, from
// the files themselves: the edit adds lines at the start and changes
// others in place, so the old lines are the new file's last ones.
void gather_config_lines(const After& after, Plan* plan) {
    for (const char* name : {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT"}) {
        auto it = after.places.find(name);
        if (it == after.places.end()) continue;
        std::vector<std::string> before = text_lines(read_part(it->second, true, kConfigLimit));
        std::vector<std::string> now = text_lines(read_part(it->second, false, kConfigLimit));
        if (now.size() >= before.size()) {
            std::size_t added = now.size() - before.size();
            for (std::size_t i = 0; i < added; ++i) plan->config_lines.push_back({name, true, "", utf8(now[i])});
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i] != now[added + i])
                    plan->config_lines.push_back({name, false, utf8(before[i]), utf8(now[added + i])});
        } else {
            for (const std::string& l : before) plan->config_lines.push_back({name, false, utf8(l), ""});
            for (const std::string& l : now) plan->config_lines.push_back({name, true, "", utf8(l)});
        }
    }
}

PlanArchive archive_of(const ArchiveNote& a) {
    PlanArchive pa;
    pa.name = utf8(a.name);
    pa.directory = utf8(a.directory);
    pa.answer = a.answer;
    return pa;
}

// The files each archive kept, as changes of their own.
void kept_files(Writer* w) {
    for (const ArchiveNote& a : run_notes.archives)
        for (const std::string& k : a.kept) {
            PlanChange p;
            p.action = "keep";
            p.path = utf8(k);
            p.archive = utf8(a.name);
            p.answer = a.answer;
            w->change(p);
        }
}

void json_list(Writer* w, const std::vector<std::string>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) w->put(plan_json_list_item(utf8(items[i]), i == 0));
    w->put(items.empty() ? "[]" : "]");
}

// The archives as the notes have them, each list written as it is read.
void archives(Writer* w) {
    for (std::size_t i = 0; i < run_notes.archives.size(); ++i) {
        const ArchiveNote& a = run_notes.archives[i];
        if (!w->json) {
            w->put(plan_text_archive(archive_of(a), a.written.size(), a.kept.size()));
            continue;
        }
        w->put(plan_json_archive_head(archive_of(a), i == 0));
        json_list(w, a.written);
        w->put(", \"kept\": ");
        json_list(w, a.kept);
        w->put("}");
    }
    if (w->json) w->put(plan_json_archives_end(!run_notes.archives.empty()));
}

}  // namespace

int plan_write(Plan* plan) {
    Writer w{host_options.plan_json, {}, false};
    w.put(w.json ? plan_json_head(*plan) : plan_text_head(*plan));
    const InstallState& s = install_state;
    After after;
    after.root = drive_text(s.target_drive) + "\\";
    const ControlFile& control = s.control;
    std::vector<std::string> tables;
    if (ascii_equal_nocase(control.product_table, "dok")) tables = {"stand55d.dbf", "stand55o.dbf"};
    tables.push_back(control.product_table);
    for (const std::string& t : tables) after.tables.push_back(upper(drive_text(s.target_drive) + control.entries[0].name + t));
    Writers writers = writers_of_files();
    for (const OverlayLayer& layer : overlay_layers()) {
        overlay_walk_changes(layer, [&](const OverlayChange& c) {
            std::string dos;
            PlanChange p = plan_change(layer, c, &dos);
            mark(&p, dos, writers, layer, c.rel, &after);
            w.change(p);
        });
    }
    kept_files(&w);
    writers = Writers();
    if (w.json) w.put(plan_json_changes_end(w.any_change));
    archives(&w);
    for (const auto& [dos, path] : after.components) plan->components.push_back(path);
    gather_marks(after, plan);
    gather_config_lines(after, plan);
    w.put(w.json ? plan_json_after_archives(*plan) : plan_text_after_archives(*plan));
    if (int lost = dos_console_finish(w.part)) {
        host_error_line(host_output_line(lost));
        return EXIT_OUTPUT;
    }
    return plan->status;
}
