// Kits for scenario tests: a manifest written into a temporary folder and
// laid onto diskettes by the real mkkit, plus a target drive C: beside it,
// and the host options that run the real installer headless on them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

// The clock every scenario run stands at, and the date text it gives.
inline constexpr const char* kScenarioClock = "2026-12-21T10:30:00";

struct KitFixture {
    std::string dir;  // the test's folder: manifest, payload/, kit/, c/

    // Makes dir with an empty drive folder c/. false when it cannot.
    bool create(const std::string& tag);
    void remove();

    // Writes `manifest` (UTF-8) and runs mkkit on it into dir/kit; false with
    // mkkit's complaint in *why.
    bool build(const std::string& manifest, std::string* why = nullptr,
               const std::vector<std::string>& mkkit_options = {});

    std::string disk(int n) const;  // dir/kit/DISKn
    std::string drive_c() const { return dir + "/c"; }
    // The host options that map the diskettes as a changer on A: and c/ on C:.
    std::vector<std::string> drive_options() const;

    // The key script of the headless runs.
    std::string keys_file() const { return dir + "/keys"; }
    void write_keys(const std::string& script) const;
    // The host options of a headless run: drive_options(), the fixed clock,
    // the key script keys_file() (left out with `keys` false, for a run
    // from an answer file) and a screen dump into `dump` when given.
    std::vector<std::string> headless_options(const std::string& dump = "", bool keys = true) const;
    // The host options of an unattended run from the answer file
    // `answers`: drive_options(), the fixed clock and --answers.
    std::vector<std::string> answers_options(const std::string& answers) const;
    // START.EXE of diskette 1, run from there with `options`.
    ProgramResult run_start(const std::vector<std::string>& options, int timeout_s = 30) const;
};
