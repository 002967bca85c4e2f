// The start of a run on the journals of the mapped drives, and --recover.
// Each journal found gets one line on standard error (and in the support
// log): undone, cleared, held by another installation, or left as it is.
// A held drive means "busy, try again" (status 12), as distinct from a
// failed run (4); --wait-for-drive turns it into a wait for the other
// installation's lock. The journal's own look and undo are dos/journal/'s.
#include "dos/dos_written.h"
#include "driver/drive_recovery.h"

#include <cstdint>
#include <vector>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "host/host_key.h"
#include "host/host_files.h"
#include "host/host_signals.h"
#include "host/self_name.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/shutdown.h"

namespace {

// How often a wait looks at the other installation's lock again.
constexpr int kWaitStepMs = 100;

std::string drive_text(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// What one look at the drives found that stops the run.
struct Held {
    int drive;
    std::string host;  // the other host whose journal lies there, "" for a running installation
};
struct Stops {
    std::vector<Held> held;          // drives another installation or host holds
    std::vector<std::string> left;   // lines of journals that stay
    bool found = false;              // any journal at all
};

// One look: the journals killed runs left are undone or cleared, each
// with its line; the held and the left ones are returned, not said.
Stops recover_once() {
    Stops stops;
    for (const DosJournalFinding& f : dos_journal_recover()) {
        stops.found = true;
        switch (f.what) {
        case DosJournalFinding::ROLLED_BACK:
            host_error_line(self_name() + ": drive " + drive_text(f.drive) +
                            " held an installation that did not finish: it is undone");
            break;
        case DosJournalFinding::COMMITTED:
            host_error_line(self_name() + ": drive " + drive_text(f.drive) +
                            " held a finished installation's journal: it is cleared");
            break;
        case DosJournalFinding::BUSY: stops.held.push_back({f.drive, f.host}); break;
        case DosJournalFinding::LEFT:
            stops.left.push_back(self_name() + ": drive " + drive_text(f.drive) +
                                 " holds a journal of an installation that did not finish (" + f.reason +
                                 "); the drive is left as it is");
            break;
        case DosJournalFinding::REFUSED:
            stops.left.push_back(self_name() + ": drive " + drive_text(f.drive) +
                                 " holds a journal that this run does not act on: " + f.reason +
                                 "; the drive is left as it is, and the journal kept for a person to look at");
            break;
        case DosJournalFinding::EMPTY:
            host_error_line(self_name() + ": drive " + drive_text(f.drive) + " held " + f.reason +
                            ", which recorded no change: it is removed");
            break;
        case DosJournalFinding::SET_ASIDE: {
            std::string files;
            for (const std::string& n : f.unnamed) files += (files.empty() ? "" : ", ") + n;
            stops.left.push_back(self_name() + ": drive " + drive_text(f.drive) +
                                 " held an installation that did not finish: it is not undone whole: its keep "
                                 "folder held files that no record of its journal names (" +
                                 files + "), kept as " + drive_text(f.drive) + "\\" + f.set_aside +
                                 " for a person to look at");
            break;
        }
        }
    }
    return stops;
}

// Looks until no drive is held or the wait is over. A journal that stays
// is no reason to wait: it stays whatever comes.
Stops recover_waiting() {
    for (;;) {
        Stops stops = recover_once();
        if (stops.held.empty() || !stops.left.empty()) return stops;
        for (const Held& h : stops.held)
            if (!wait_for_drive(h.drive)) return stops;
        // Free now: what the other installation left (nothing, or the
        // journal of one killed meanwhile) is looked at again.
    }
}

// Says the lines that stop the run; the first is its outcome (a journal
// that stays comes before a held drive, as no waiting helps it).
void note_stops(const Stops& stops) {
    std::vector<std::string> lines = stops.left;
    for (const Held& h : stops.held) lines.push_back(held_drive_line(h.drive, h.host));
    for (std::size_t i = 1; i < lines.size(); ++i) host_error_line(lines[i]);
    if (!stops.left.empty())
        outcome_note_drive_refused(lines.front());
    else
        outcome_note_drive_held(lines.front());
}

// A change met the journal of another installation: wait for it, or end.
bool held_at_change(int drive) {
    std::string host;
    if (!dos_journal_held(drive, &host)) {
        // No one holds it: a run killed after this one started left it.
        outcome_note_drive_held(self_name() + ": drive " + drive_text(drive) +
                                " holds the journal of an installation that did not finish; this one ends "
                                "without touching it (the next run undoes it)");
        fatal_exit();
    }
    if (wait_for_drive(drive)) return true;
    dos_journal_held(drive, &host);
    outcome_note_drive_held(held_drive_line(drive, host));
    fatal_exit();
}

// This host's id, as other hosts' lines name it; "" where it has none.
std::string this_host() {
    std::string id, error;
    return host_id(&id, &error) ? id : "";
}

// What holds a drive, for a line: a running installation, or another
// host's unfinished change (and who this host is, to tell them apart).
std::string holder_text(int drive, const std::string& host) {
    if (host.empty()) return "an installation is running on drive " + drive_text(drive);
    std::string self = this_host();
    return "drive " + drive_text(drive) + " holds an unfinished change of host " + host +
           (self.empty() ? "" : " (this host is " + self + ")");
}

}  // namespace

std::string held_drive_line(int drive, const std::string& host) {
    if (host.empty()) return self_name() + ": " + holder_text(drive, host) + "; this one ends without touching it";
    return self_name() + ": " + holder_text(drive, host) +
           ", which that host's next run or its --recover undoes; this one ends without touching it: nothing on "
           "the drive was changed";
}

bool wait_for_drive(int drive) {
    std::string host;
    if (!dos_journal_held(drive, &host)) return true;
    if (host_options.wait_for_drive <= 0) return false;
    // Said once a run, whichever drive and however often it waits.
    static bool said = false;
    if (!said) {
        said = true;
        host_error_line(self_name() + ": " + holder_text(drive, host) +
                        (host.empty() ? "; waiting for it to end" : "; waiting for that host to undo it") +
                        " (at most " + std::to_string(host_options.wait_for_drive) + " seconds)");
    }
    uint64_t until = dos_elapsed_ms() + static_cast<uint64_t>(host_options.wait_for_drive) * 1000;
    while (dos_journal_held(drive)) {
        if (dos_elapsed_ms() >= until) return false;
        host_sleep_ms(kWaitStepMs);
        end_if_signalled();
    }
    return true;
}

void recover_drives() {
    Stops stops = recover_waiting();
    if (!stops.held.empty() || !stops.left.empty()) {
        note_stops(stops);
        refused_exit();
    }
    dos_journal_on_busy(held_at_change);
    dos_journal_start();
    // What the run writes is kept for its receipt (not in the receipt
    // benchmark's build without it).
#ifndef BENCH_WITHOUT_RECEIPT
    dos_written_begin();
#endif
}

int recover_only() {
    Stops stops = recover_waiting();
    if (!stops.found) {
        // Where a person learns which host a line of another host names.
        std::string self = this_host();
        host_error_line(self_name() + ": no mapped drive holds a journal: nothing to recover" +
                        (self.empty() ? "" : " (this host is " + self + ")"));
    }
    int status = EXIT_INSTALLED;
    if (!stops.held.empty() || !stops.left.empty()) {
        note_stops(stops);
        outcome_print();
        status = stops.left.empty() ? EXIT_DRIVE_HELD : EXIT_MESSAGE;
    }
    return outcome_reported() ? status : 0;
}
