// The dry run (--dry-run): the real installation, run in overlays that
// keep every write off the drives (host/overlay_mounts.h), and its
// plan, gathered at the run's end from what the upper layers then hold
// (the drives' net change, by construction what the real run leaves) and
// from what the run noted on the way (the run's record, its notes, its
// outcome). The plan's two forms, text and JSON, are plan_output.cpp's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry the installation makes, replaces, gives other attributes,
// removes, or finds there and keeps by an archive's answer letter.
struct PlanChange {
    std::string action;      // "create", "replace", "attributes", "remove", "keep"
    bool directory = false;
    std::string path;        // the DOS path (UTF-8), "C:\ZELVO\BASE\PATHS.DBF"
    std::string host;        // the host path
    long long size = -1;     // a file's size afterwards (not "remove")
    long long old_size = -1; // and before (not "create")
    std::string attributes;  // DOS attributes afterwards ("RHSA" letters; not "remove")
    std::string old_attributes;  // before (not "create")
    std::string archive;     // the kit's archive that wrote or kept it, "" for none
    char answer = 0;         // that archive's answer letter
    bool component = false;  // a component file in the root of the target drive
};

struct PlanArchive {
    std::string name;       // the kit's entry ("base.dat")
    std::string directory;  // "C:\ZELVO\BASE"
    char answer = 'N';
    std::vector<std::string> written, kept;  // DOS paths
};

struct PlanConfigLine {
    std::string file;      // "C:\CONFIG.SYS"
    bool added = false;    // a line added at the start (old_line empty)
    std::string old_line;  // UTF-8, without its line end
    std::string new_line;
};

struct PlanMark {
    std::string table;     // the product table's DOS path
    std::string old_mark;  // the three bytes at offset 169 before ("" for a new table)
    std::string new_mark;  // and afterwards ("CRC", "CSC")
};

struct PlanDiskette {
    std::string label;  // "ДИСК 2"
    std::string drive;  // "A:"
    std::string file;   // the file it is asked for
};

struct PlanJournal {
    std::string drive;  // "C:"
    std::string state;  // "unfinished", "committed", "running", "unreadable"
    std::string line;   // what the real run says about it
};

struct Plan {
    int status = 0;       // the status the real run ends with (the dry run's)
    std::string result;   // "installed", "message", "answer-fault", "left",
                          // "drive-held", "keys-ran-out", "wrong-call",
                          // "cannot-plan"
    uint16_t code = 0;    // "message": its code, detail line and text
    std::string detail;
    std::string text;
    std::string line;     // the real run's line on standard error, "" for none

    std::string kind;     // "fresh", "update", "" when the run did not get so far
    int installed_version = -1;
    std::string version_text;
    std::string target;   // "C:\ZELVO\"
    std::string station;  // "single", "server", "workstation"
    bool space_weighed = false;
    std::string space_drive;
    long space_needed_kb = 0;
    long space_found_kb = 0;

    std::vector<PlanDiskette> diskettes;
    std::vector<PlanChange> changes;
    std::vector<PlanArchive> archives;
    std::vector<std::string> components;  // DOS paths
    std::vector<PlanMark> marks;
    std::vector<PlanConfigLine> config_lines;
    bool previous_kept = false;
    std::string previous_in;  // "C:\ZARP.99"
    std::vector<PlanJournal> journals;
};

// The dry run's start, after the host options and the answer file: a
// drive that holds a journal ends it at once with a plan that names the
// drive (status 4); else the overlays are laid, the drives taken again
// through them, and the plan is printed at every end of the run. -1 to go
// on with the run; else the status to end with, its lines said.
int dry_run_start();

// For an end before dry_run_start (a fault of the answer file): the plan
// of that end, printed; the status given back.
int dry_run_refused(int status, const std::string& line);

// What the run as it ends now would do, with the status it ends with;
// `installed` for the normal end.
Plan plan_gather(int status, bool installed);

// The plan's two forms (plan_output.cpp): UTF-8 text for a person, and
// one JSON document.
std::string plan_text(const Plan& plan);
std::string plan_json(const Plan& plan);
