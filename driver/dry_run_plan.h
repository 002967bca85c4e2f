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
    std::string state;  // "unfinished", "committed", "running", "other-host", "unreadable", ...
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
// `installed` for the normal end: all but what follows from its changes.
Plan plan_gather(int status, bool installed);
// Writes the plan with its changes, archives, component files, marks and
// configuration lines, which it gathers from the overlays and the run's
// notes while it writes (plan_changes.cpp). The status to end with:
// plan->status, or EXIT_OUTPUT when the plan did not reach its reader.
int plan_write(Plan* plan);

// The plan's two forms (plan_output.cpp): UTF-8 text for a person, and
// one JSON document.
std::string plan_text(const Plan& plan);
std::string plan_json(const Plan& plan);
// The same in pieces, for a plan written while its changes are found: the
// head (everything before the changes), each change (`first` for the
// first), and the tail (everything after them, `any_change` when there
// were some), which together are the whole form byte for byte.
std::string plan_text_head(const Plan& plan);
std::string plan_text_change(const PlanChange& change, bool first);
std::string plan_text_tail(const Plan& plan);
std::string plan_json_head(const Plan& plan);
std::string plan_json_change(const PlanChange& change, bool first);
std::string plan_json_tail(const Plan& plan, bool any_change);
// And the tail in pieces, for archives whose lists are written as they
// are read: the end of the changes; each archive's head up to its
// "written" list (`first` for the first); each item of a list ("[" and
// the item, or ", " and the item); the end of the archives; and what
// follows them. The text's tail: a line for each archive, then the rest.
std::string plan_json_changes_end(bool any_change);
std::string plan_json_archive_head(const PlanArchive& archive, bool first);
std::string plan_json_list_item(const std::string& item, bool first);
std::string plan_json_archives_end(bool any_archive);
std::string plan_json_after_archives(const Plan& plan);
std::string plan_text_archive(const PlanArchive& archive, std::size_t written, std::size_t kept);
std::string plan_text_after_archives(const Plan& plan);
