// kit_checks_open, kit_checks_disk_one, kit_checks_source and
// kit_checks_failed: the kit's signature and list checks at their places in
// the run, their faults turned into the run's end.
#include "files/kit_checks.h"

#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "dos/dos_digests.h"
#include "host/self_name.h"
#include "kit/signed_kit.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "run/outcome.h"
#include "run/shutdown.h"
#include "run/support_log.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

KitFinding pending;  // damage found before the log was open, without a required signature

const char* kDiffers = "SHA-256 differs from SIGNED.LST";

std::string self_line(const std::string& text) { return self_name() + ": " + text; }

// The file's name as the detail line shows it: the name alone.
void set_detail(const std::string& file) {
    std::size_t cut = file.rfind('\\');
    std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", name.c_str());
}

std::string cause_of(const KitFinding& f) {
    switch (f.fault) {
    case KitFault::differs: return kDiffers;
    case KitFault::bad_list: return "SIGNED.LST cannot be read" + (f.why.empty() ? "" : ": " + f.why);
    case KitFault::no_library: return "the files cannot be checked against SIGNED.LST: " + f.why;
    default: return kit_finding_text(f);
    }
}

// The end a finding gives the run: refused by the signature (status 9),
// or a damaged diskette (0x00B); a run that had begun is rolled back.
[[noreturn]] void end_by(const KitFinding& f, bool drawn) {
    if (signed_kit_required()) {
        outcome_note_signature_refused(self_line("the kit is refused: " + kit_finding_text(f)));
        if (drawn) fatal_exit();
        refused_exit();
    }
    set_detail(f.file);
    outcome_host_cause(cause_of(f));
    report_fatal(0x00B, plain);
}

// What the support log says of a kit that passed.
void log_kit() {
    const SignedKitState& s = signed_kit_state();
    if (!s.has_list) return;
    if (s.signed_by_trusted) {
        support_log_line("kit: signed by key " + minisign_key_id_text(s.signer.key.id) + " (" +
                         utf8_escaped(s.signer.file, true) + "), trusted comment: " + s.trusted_comment);
    } else {
        support_log_line("kit: not checked against any key (none is trusted); its files are checked against "
                         "SIGNED.LST");
    }
    support_log_line("kit: SIGNED.LST of release " + cp866_to_utf8(s.list.release) + ", " +
                     std::to_string(s.list.files.size()) + " files");
}

std::string source_dir() { return install_state.source_dir; }

}  // namespace

namespace {

// The files the run copies or unpacks from a diskette: all but the
// installer's own START.EXE (driver/startup.cpp), which it never reads.
// The diskette's DOS names, in upper case.
bool used(const std::string& dos_name) { return dos_name != "START.EXE"; }

}  // namespace

void kit_checks_open() {
    pending = KitFinding{};
    signed_kit_keep_copies(used);
    KitFinding f = signed_kit_open(install_state.source_drive, source_dir());
    if (f.fault != KitFault::none && signed_kit_required()) end_by(f, false);
    pending = f;
    log_kit();
}

void kit_checks_disk_one() {
    if (pending.fault == KitFault::none) return;
    KitFinding f = pending;
    pending = KitFinding{};
    end_by(f, true);
}

void kit_checks_source(const char* name) {
    if (!signed_kit_state().has_list || signed_kit_checked_here(install_state.source_drive)) return;
    int number = signed_kit_diskette_of(source_dir(), name);
    // A file the list names on no diskette: the diskette is checked as
    // none, so that a required signature refuses each of its files.
    KitFinding f = signed_kit_check_diskette(install_state.source_drive, source_dir(), number);
    if (f.fault != KitFault::none) end_by(f, true);
}

void kit_checks_failed() {
    DosDigestFinding fault = dos_digests_fault();
    if (fault.fault == DOS_DIGEST_OK) return;
    dos_digests_clear_fault();
    KitFinding f;
    f.fault = fault.fault == DOS_DIGEST_UNLISTED ? KitFault::unlisted : KitFault::differs;
    f.file = fault.path;
    end_by(f, true);
}
