// The dry run's start and its plan. The files, directories and their sizes
// come from the overlays' upper layers read against the drives at the
// run's very end, after its commit or rollback: what they hold then is
// what the real run would leave, nothing it only did for a moment; they
// are written as they are read (plan_changes.cpp). What the drives cannot
// show (the archives' kept files, the diskettes asked for, the questions'
// outcome) comes from the run's notes and record.
#include "driver/dry_run_plan.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "driver/drive_recovery.h"
#include "host/diskette_images.h"
#include "host/host_files.h"
#include "host/host_output.h"
#include "host/overlay_mounts.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/run_notes.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "text/cp866.h"

namespace {

// A status beside the installer's own: the dry run could not plan truly.
constexpr int kCannotPlan = 7;

std::string utf8(const std::string& cp866) { return cp866_to_utf8(cp866); }

// Drives are counted from 0, so 0 gives "A:" and 2 gives "C:".
std::string drive_text(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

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

// The plan of the run's end; its changes go out as they are found.
int last_word(int status, bool installed) {
    Plan plan = plan_gather(status, installed);
    if (plan.result == "cannot-plan") return print_plan(plan);
    return plan_write(&plan);
}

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
        j.state = f.host.empty() ? "running" : "other-host";
        j.line = f.host.empty() ? "an installation is running on drive " + j.drive
                                : "drive " + j.drive + " holds an unfinished change of host " + f.host +
                                      ", which that host's next run or its --recover undoes";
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

// The plan for a run refused with a status and a line already known. It is filled by hand and
// reads neither the overlays nor install_state.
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
    return p;
}
