// The dry run's start and its plan. The files, directories and their sizes
// come from the overlays' upper layers read against the drives at the
// run's very end, after its commit or rollback: what they hold then is
// what the real run would leave, nothing it only did for a moment. What
// the drives cannot show (the archives' kept files, the diskettes asked
// for, the questions' outcome) comes from the run's notes and record.
#include "driver/dry_run_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "driver/drive_recovery.h"
#include "files/file_copy.h"
#include "host/diskette_images.h"
#include "host/host_files.h"
#include "host/host_output.h"
#include "host/overlay_changes.h"
#include "host/overlay_mounts.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/run_notes.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "text/ascii_text.h"
#include "text/cp866.h"

namespace {

// A status beside the installer's own: the dry run could not plan truly.
constexpr int kCannotPlan = 7;
// The product table's network mark.
constexpr std::size_t kMarkAt = 169, kMarkLength = 3;
// The configuration files are edited whole up to this size.
constexpr std::size_t kConfigLimit = 65535;

std::string utf8(const std::string& cp866) { return cp866_to_utf8(cp866); }

std::string drive_text(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

std::string attribute_letters(unsigned attr) {
    std::string s;
    if (attr & DOS_A_RDONLY) s += 'R';
    if (attr & DOS_A_HIDDEN) s += 'H';
    if (attr & DOS_A_SYSTEM) s += 'S';
    if (attr & DOS_A_ARCH) s += 'A';
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

// ---- The start ------------------------------------------------------------------

// The plan is what a dry run is for: one that does not reach standard
// output (a full disk, a closed pipe) fails the run, --dos-status or not.
int print_plan(const Plan& plan) {
    if (int lost = dos_console_finish(host_options.plan_json ? plan_json(plan) : plan_text(plan))) {
        host_error_line(host_output_line(lost));
        return EXIT_OUTPUT;
    }
    return plan.status;
}

int last_word(int status, bool installed) { return print_plan(plan_gather(status, installed)); }

PlanJournal journal_of(const DosJournalFinding& f) {
    PlanJournal j;
    j.drive = drive_text(f.drive);
    switch (f.what) {
    case DosJournalFinding::ROLLED_BACK:
        j.state = "unfinished";
        j.line = "drive " + j.drive + " holds the journal of an installation that did not finish: the next run undoes it";
        break;
    case DosJournalFinding::COMMITTED:
        j.state = "committed";
        j.line = "drive " + j.drive + " holds the journal of a finished installation: the next run clears it";
        break;
    case DosJournalFinding::BUSY:
        j.state = "running";
        j.line = "an installation is running on drive " + j.drive;
        break;
    case DosJournalFinding::LEFT:
        j.state = "unreadable";
        j.line = "drive " + j.drive + " holds a journal that cannot be read (" + f.reason + ")";
        break;
    case DosJournalFinding::REFUSED:
        j.state = "refused";
        j.line = "drive " + j.drive + " holds a journal that no run acts on (" + f.reason + ")";
        break;
    case DosJournalFinding::EMPTY:
        j.state = "empty";
        j.line = "drive " + j.drive + " holds " + f.reason + ", which recorded no change: the next run removes it";
        break;
    case DosJournalFinding::SET_ASIDE:
        j.state = "damaged";
        j.line = "drive " + j.drive + " holds " + (f.reason.empty() ? std::string("a damaged journal") : f.reason) +
                 ": the next run sets its keep folder aside";
        break;
    }
    return j;
}

// ---- The changes --------------------------------------------------------------------

struct Gathered {
    Plan* plan;
    // Each change's DOS path (CP866) to its place in plan->changes.
    std::map<std::string, std::size_t> by_path;
    // The layer and relative path of each DOS path, for reading files.
    std::map<std::string, std::pair<const OverlayLayer*, std::string>> places;
};

void gather_changes(Gathered* g) {
    for (const OverlayLayer& layer : overlay_layers()) {
        std::vector<OverlayChange> changes;
        if (overlay_changes(layer, &changes) != 0) continue;
        for (const OverlayChange& c : changes) {
            PlanChange p;
            static const char* const actions[] = {"create", "replace", "attributes", "remove"};
            p.action = actions[c.action];
            p.directory = c.directory;
            p.host = c.rel.empty() ? layer.dir : (layer.dir == "/" ? "/" : layer.dir + "/") + c.rel;
            std::string dos;
            if (dos_host_path_as_dos(p.host, &dos) != 0) dos = p.host;
            p.path = utf8(dos);
            if (c.action != OverlayChange::REMOVED) {
                p.size = c.size;
                p.attributes = attribute_letters(dos_attr_of_stored(c.attrib, c.mode | (c.directory ? S_IFDIR : S_IFREG)));
            }
            if (c.action != OverlayChange::MADE) {
                p.old_size = c.old_size;
                p.old_attributes = attribute_letters(dos_attr_of_stored(c.old_attrib, c.old_mode | (c.directory ? S_IFDIR : S_IFREG)));
            }
            g->by_path[dos] = g->plan->changes.size();
            g->places[dos] = {&layer, c.rel};
            g->plan->changes.push_back(p);
        }
    }
}

// The archives, and the files they wrote or kept marked with them.
void gather_archives(Gathered* g) {
    for (const ArchiveNote& a : run_notes.archives) {
        PlanArchive pa;
        pa.name = utf8(a.name);
        pa.directory = utf8(a.directory);
        pa.answer = a.answer;
        for (const std::string& w : a.written) {
            pa.written.push_back(utf8(w));
            auto it = g->by_path.find(w);
            if (it == g->by_path.end()) continue;
            g->plan->changes[it->second].archive = pa.name;
            g->plan->changes[it->second].answer = a.answer;
        }
        for (const std::string& k : a.kept) {
            pa.kept.push_back(utf8(k));
            PlanChange p;
            p.action = "keep";
            p.path = utf8(k);
            p.archive = pa.name;
            p.answer = a.answer;
            g->plan->changes.push_back(p);
        }
        g->plan->archives.push_back(pa);
    }
}

// The component files: made or replaced in the root of the target drive.
void gather_components(Gathered* g) {
    std::string root = drive_text(install_state.target_drive) + "\\";
    for (auto& [dos, index] : g->by_path) {
        PlanChange& c = g->plan->changes[index];
        if (c.directory || c.action == "remove" || dos.compare(0, root.size(), root) != 0) continue;
        std::string name = dos.substr(root.size());
        if (name.find('\\') != std::string::npos || !component_file_name(name.c_str())) continue;
        c.component = true;
        g->plan->components.push_back(c.path);
    }
}

std::string read_part(const std::pair<const OverlayLayer*, std::string>& place, bool before, std::size_t limit) {
    std::string data;
    if (overlay_read_file(*place.first, place.second, before, limit, &data) != 0) return "";
    return data;
}

// The network mark of each product table the run wrote.
void gather_marks(Gathered* g) {
    const ControlFile& control = install_state.control;
    std::vector<std::string> tables;
    if (ascii_equal_nocase(control.product_table, "dok")) tables = {"stand55d.dbf", "stand55o.dbf"};
    tables.push_back(control.product_table);
    std::string root = drive_text(install_state.target_drive) + control.entries[0].name;
    for (const std::string& table : tables) {
        std::string dos = upper(root + table);
        auto it = g->by_path.find(dos);
        if (it == g->by_path.end() || g->plan->changes[it->second].action == "remove") continue;
        if (std::any_of(g->plan->marks.begin(), g->plan->marks.end(),
                        [&](const PlanMark& m) { return m.table == utf8(dos); }))
            continue;
        std::string before = read_part(g->places[dos], true, kMarkAt + kMarkLength);
        std::string after = read_part(g->places[dos], false, kMarkAt + kMarkLength);
        if (after.size() < kMarkAt + kMarkLength) continue;
        PlanMark m;
        m.table = utf8(dos);
        if (before.size() >= kMarkAt + kMarkLength) m.old_mark = utf8(before.substr(kMarkAt, kMarkLength));
        m.new_mark = utf8(after.substr(kMarkAt, kMarkLength));
        g->plan->marks.push_back(m);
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
void gather_config_lines(Gathered* g) {
    for (const char* name : {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT"}) {
        auto it = g->by_path.find(name);
        if (it == g->by_path.end() || g->plan->changes[it->second].action == "remove") continue;
        std::vector<std::string> before = text_lines(read_part(g->places[name], true, kConfigLimit));
        std::vector<std::string> after = text_lines(read_part(g->places[name], false, kConfigLimit));
        std::vector<PlanConfigLine> lines;
        if (after.size() >= before.size()) {
            std::size_t added = after.size() - before.size();
            for (std::size_t i = 0; i < added; ++i) lines.push_back({name, true, "", utf8(after[i])});
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i] != after[added + i]) lines.push_back({name, false, utf8(before[i]), utf8(after[added + i])});
        } else {
            for (const std::string& l : before) lines.push_back({name, false, utf8(l), ""});
            for (const std::string& l : after) lines.push_back({name, true, "", utf8(l)});
        }
        g->plan->config_lines.insert(g->plan->config_lines.end(), lines.begin(), lines.end());
    }
}

void gather_result(Plan* p, int status, bool installed) {
    OutcomeNote o = outcome_noted();
    p->line = o.line;
    if (!overlay_foreign_entry().empty()) {
        p->status = kCannotPlan;
        p->result = "cannot-plan";
        p->line = self_name() + ": --dry-run: the installation would change " + overlay_foreign_entry() +
                  ", which another user owns: a dry run as an ordinary user cannot change it in its overlay "
                  "(run the dry run as root)";
        host_error_line(p->line);
        return;
    }
    switch (o.what) {
    case OutcomeNote::MESSAGE:
        p->result = "message";
        p->code = o.code;
        p->detail = o.detail;
        p->text = o.text;
        return;
    case OutcomeNote::ANSWER_FAULT: p->result = "answer-fault"; return;
    case OutcomeNote::DRIVE: p->result = "journal"; return;
    case OutcomeNote::DRIVE_HELD: p->result = "drive-held"; return;
    case OutcomeNote::SIGNATURE: p->result = "signature-refused"; return;
    case OutcomeNote::FAILED: p->result = "failed"; return;
    case OutcomeNote::NOTHING: break;
    }
    if (host_options.receipt_use == ReceiptUse::uninstall) {
        p->result = status == 0 ? "uninstalled" : status == EXIT_NO_RECEIPT ? "no-receipt" : "refused";
        return;
    }
    if (installed && host_options.receipt_use == ReceiptUse::repair) {
        p->result = "repaired";
        return;
    }
    p->result = installed ? "installed" : status == 3 ? "keys-ran-out" : status == 1 ? "wrong-call" : "left";
}

// The journals on the drives, after waiting for held ones as the real run
// would (--wait-for-drive).
std::vector<DosJournalFinding> journals_found() {
    for (;;) {
        std::vector<DosJournalFinding> found = dos_journal_look();
        bool waited = false;
        for (const DosJournalFinding& f : found) {
            if (f.what != DosJournalFinding::BUSY) continue;
            if (!wait_for_drive(f.drive)) return found;
            waited = true;
        }
        if (!waited) return found;
    }
}

}  // namespace

int dry_run_start() {
    std::vector<PlanJournal> journals;
    bool held = false, left = false;
    for (const DosJournalFinding& f : journals_found()) {
        journals.push_back(journal_of(f));
        held = held || f.what == DosJournalFinding::BUSY;
        left = left || (f.what != DosJournalFinding::BUSY && f.what != DosJournalFinding::ROLLED_BACK &&
                        f.what != DosJournalFinding::COMMITTED);
    }
    if (!journals.empty()) {
        // As the real run: a journal that stays fails it (4), else a held
        // drive ends it untouched (12); one it undoes is planned no further.
        Plan plan;
        plan.status = held && !left ? EXIT_DRIVE_HELD : EXIT_MESSAGE;
        plan.result = held && !left ? "drive-held" : "journal";
        plan.journals = journals;
        plan.line = self_name() + ": --dry-run: " + journals.front().line + "; nothing else is planned";
        host_error_line(plan.line);
        return print_plan(plan);
    }
    std::vector<std::string> dirs;
    for (int d = 0; d < 26; ++d)
        for (const std::string& dir : dos_drive_dirs(d))
            if (!diskette_image_folder(dir)) dirs.push_back(dir);
    std::string error;
    if (overlay_mounts_enter(dirs, &error) != 0) {
        host_error_line(error + "; nothing was written");
        return EXIT_HOST_OPTION;
    }
    if (dos_reopen_drives() != 0) {
        host_error_line(self_name() + ": --dry-run: the drives cannot be opened again through their overlays");
        return EXIT_HOST_OPTION;
    }
    teardown_register_last_word(last_word);
    if (support_log_open_now())
        support_log_line("dry run: every change below is made in private overlays, none on a drive");
    // Standard output is the plan's; what the installer says on its
    // console goes beside it.
    dos_console_aside(2);
    return -1;
}

int dry_run_refused(int status, const std::string& line) {
    Plan plan;
    plan.status = status;
    plan.result = status == EXIT_ANSWER_FAULT ? "answer-fault" : "left";
    plan.line = line;
    return print_plan(plan);
}

Plan plan_gather(int status, bool installed) {
    Plan p;
    p.status = status;
    gather_result(&p, status, installed);
    const InstallState& s = install_state;
    if (s.install_kind != 0) {
        p.kind = s.install_kind == 1 ? "update" : "fresh";
        if (s.install_kind == 1) {
            p.installed_version = s.installed_version;
            p.version_text = utf8(s.version_text);
        }
        p.target = drive_text(s.target_drive) + utf8(s.control.entries[0].name);
        p.station = s.network != 1 ? "single" : s.server == 1 ? "server" : "workstation";
    }
    if (s.space_weighed) {
        p.space_weighed = true;
        p.space_drive = drive_text(s.target_drive);
        p.space_needed_kb = s.space_needed_kb;
        p.space_found_kb = static_cast<long>(s.space_found_kb);
    }
    for (const DisketteNote& d : run_notes.diskettes)
        p.diskettes.push_back({utf8(d.label), drive_text(s.source_drive), utf8(d.file)});
    if (s.save_previous == 1 && s.save_path[0] != '\0') {
        p.previous_kept = true;
        p.previous_in = utf8(s.save_path);
    }
    if (p.result == "cannot-plan") return p;
    Gathered g{&p, {}, {}};
    gather_changes(&g);
    gather_archives(&g);
    gather_components(&g);
    gather_marks(&g);
    gather_config_lines(&g);
    return p;
}
