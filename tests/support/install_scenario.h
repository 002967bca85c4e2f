// Whole installations for scenario tests: a kit that mkkit lays out from a
// manifest and payload written by the test, the real "start" run headless
// on it with diskettes on A: (F4 changes them) and a target drive C:, and
// what a person would look at afterwards: the installed tree, the log (also
// when a normal end deleted it), the screens.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/dbf_tables.h"  // product_table, paths_table
#include "tests/support/kit_fixture.h"
#include "tests/support/run_program.h"

// An installed tree: relative path (host names) to content; directories
// map to "<dir>".
using HostTree = std::map<std::string, std::string>;
HostTree host_tree(const std::string& dir);

// A text of the log as a person reads it: CP866 to UTF-8, CR LF to LF.
std::string log_text(const std::string& cp866_crlf);

struct InstallScenario {
    KitFixture kit;
    // Further libraries preloaded into the installer (full paths).
    std::vector<std::string> preload;
    // A command the run is started through (its arguments before the
    // installer's), empty for none: a sandbox that refuses what the
    // installer needs, say.
    std::vector<std::string> wrapper;
    // Variables the run gets besides ("NAME=VALUE").
    std::vector<std::string> environment;

    bool create(const std::string& tag) { return kit.create(tag); }
    void remove() { kit.remove(); }

    // A payload file (under dir/payload/), made with its folders.
    void payload(const std::string& rel, const std::string& bytes) const;
    // A file on drive C: (host path relative to c/), made with its folders.
    void put_c(const std::string& rel, const std::string& bytes) const;
    std::string c(const std::string& rel) const { return kit.drive_c() + "/" + rel; }
    // Drive C: emptied, as before a first installation.
    void clear_c() const;
    bool build(const std::string& manifest, std::string* why = nullptr);
    // A kit of three diskettes: ONE.BIN, TWO.BIN and THREE.BIN, 3000 bytes
    // of '1', '2' and '3', one on each diskette, installed into \ZELVO\.
    bool build_three_diskettes(std::string* why = nullptr);
    // The document forms kit: EAT.FRM ("new forms") in EAT_DY.LET, which
    // an update over 9.6 and later asks about.
    bool build_forms_kit(std::string* why = nullptr);
    // Drive C: emptied and holding an installation of the forms kit at
    // `version`, with its new-format table, an index and "old forms".
    void put_forms_installation(const std::string& version) const;
    // An installation of the payroll kit at 9.5 on C:, which an update
    // keeps as the previous version: its tables (the personnel data in
    // C:\KADRY), an index, year directories of 1998, 1999 and 2026.
    void put_payroll_installation() const;

    // Runs START.EXE of diskette 1 with the key script `keys`, screen dump
    // and frozen clock; host_options go before the DOS command line. A
    // preloaded library keeps a copy of the log when a normal end deletes
    // it, so log() shows it then too.
    ProgramResult run(const std::string& keys, const std::vector<std::string>& host_options = {},
                      int timeout_s = 60);
    // The same without a key script or screen dump: `host_options` give
    // the answers (--answers FILE) or end the run before any key.
    ProgramResult run_unattended(const std::vector<std::string>& host_options, int timeout_s = 60);
    // The log of the last run (UTF-8, LF), and whether it is still on C:.
    std::string log() const;
    bool log_left() const;
    std::string screens() const;

private:
    ProgramResult start(const std::vector<std::string>& options, int timeout_s);
};

// The id of the host the tests' runs are (their state folder's key), as
// the installer's lines name it.
std::string this_host_id();

std::string cp866(const std::string& utf8);
int count_of(const std::string& text, const std::string& part);
