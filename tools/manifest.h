// The readable form of a kit: the manifest that mkkit builds a distribution
// from and that kitdump prints a control file or "scen.set" back as. This
// file owns the manifest's syntax (parse and format) and the turning of its
// blocks into the installer's file texts and back; laying files onto
// diskettes is kit_layout's, checking a built kit kit_check's.
//
// Texts inside the model are CP866, as they stand in the kit's files; the
// manifest itself is UTF-8. tools/MANIFEST.md describes the syntax.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/control_file.h"
#include "kit/scenario_file.h"
#include "run/install_state.h"

struct ManifestEntry {
    std::string name;  // CP866
    uint16_t flags;    // the flag word as the control file carries it
};

// One control file "*.###".
struct ManifestControl {
    std::string file_name;  // as named after "control", CP866
    int line = 0;           // manifest line of the header
    std::string signature = CONTROL_SIGNATURE;
    std::string title;
    long kb_fresh = 0;
    long kb_update = 0;
    unsigned control_flags = 0;
    std::string product;
    std::vector<std::string> disk1;
    std::vector<ManifestEntry> entries;
    std::vector<std::string> cleanup;
    std::string reserved;
    std::string server_file;
    std::string version_keyword;  // the keyword line as written
    bool has_row = false;         // a row line follows the keyword
    std::string version_row;      // that line
};

// The scenario file "scen.set".
struct ManifestScenario {
    bool present = false;
    int line = 0;
    std::string tag = SCENARIO_TAG;
    long count = -1;  // the number written; -1: the number of variants
    struct Variant {
        std::string control_name;  // CP866
        std::string title;         // CP866
    };
    std::vector<Variant> variants;
};

// A file of the distribution that mkkit puts on a diskette.
struct ManifestPayload {
    std::string name;    // DOS name on the diskette
    bool folder = false; // a folder zipped into the archive `name`, else a file copied
    std::string source;  // host path, as written (relative to the manifest's folder)
    int line = 0;
};

struct KitManifest {
    std::string distribution = "\\";  // the distribution directory on every diskette
    uint64_t diskette_bytes = 0;      // 0: not given
    std::string release;              // the release a signed kit's list names (CP866); "" not given
    int release_line = 0;             // its line
    std::vector<ManifestControl> controls;
    ManifestScenario scenario;
    std::vector<ManifestPayload> payloads;
};

// The longest distribution directory (without its last backslash) the
// installer can return to: its source directory field less its end.
inline constexpr std::size_t DISTRIBUTION_MAX = sizeof(InstallState::source_dir) - 1;

// The usable bytes of a 1.44 MB diskette, the default capacity.
inline constexpr uint64_t DISKETTE_DEFAULT_BYTES = 1457664;

// Reads a manifest (UTF-8). 0, or -1 with *error "line N: what".
int parse_manifest(const std::string& utf8, KitManifest* out, std::string* error);

// The line a control block lacks that the installer cannot go without
// (its product table, its installation root), as mkkit names it; null
// when it has both.
const char* control_missing_line(const ManifestControl& control);

// A diskette size: "1.44M", "1.2M", "720K", "360K" (the usable bytes of
// those formats), or a number of bytes with an optional K (1024). 0 when
// the text is none of them.
uint64_t parse_diskette_size(const std::string& text);

// The manifest blocks kitdump prints (UTF-8).
std::string format_control(const ManifestControl& control);
std::string format_scenario(const ManifestScenario& scenario);

// The installer's texts, CP866 lines ended by CR LF, not yet scrambled.
std::string control_text(const ManifestControl& control);
std::string scenario_text(const ManifestScenario& scenario);

// The manifest form of parsed files.
ManifestControl control_from_parsed(const ControlFile& parsed, const std::string& file_name);
ManifestScenario scenario_from_parsed(const ScenarioFile& parsed);

// A DOS 8.3 name: one to eight name characters, optionally a dot and one
// to three more; letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool is_dos_name(const std::string& name);
// ASCII upper case, as DOS writes names on a diskette.
std::string kit_upper(const std::string& name);
