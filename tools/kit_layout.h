// mkkit's work: the files of a distribution laid onto diskette folders
// DISK1, DISK2... of an output folder, in the order the installer asks for
// them, each diskette holding the same distribution directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/manifest.h"

struct KitBuildOptions {
    uint64_t diskette_bytes = 0;  // 0: the manifest's, else DISKETTE_DEFAULT_BYTES
    std::string installer;        // host path of the program written as START.EXE
    std::string manifest_dir;     // payload paths are relative to it
    // A signed kit: SIGNED.LST and SIGNED.SIG take their room on diskette 1
    // (their sizes follow from the files and these two texts); mkkit
    // writes them after the layout (kit_signing.h).
    bool signed_kit = false;
    std::string release;          // CP866
    std::string trusted_comment;  // UTF-8
};

// One file as placed.
struct KitFile {
    std::string name;  // upper-case DOS name
    uint64_t size;
    bool counted;      // takes room on its diskette (all but START.EXE)
};

struct KitLayout {
    uint64_t diskette_bytes;
    std::vector<std::vector<KitFile>> diskettes;  // [0] is DISK1, SIGNED.LST and SIGNED.SIG last on it
    std::vector<std::string> distribution;        // the distribution directory's names below each root
};

// Lays out and writes the kit. Diskette 1 gets START.EXE, the control files,
// "scen.set", the files of every disk-one list and the payloads that no
// entry names; the files of the entry tables follow in table order (control
// block by control block, each name once), a diskette being filled before
// the next is begun. Sizes count in 512-byte clusters, and a distribution
// directory other than the root takes one cluster per level. START.EXE is
// not counted: this host program stands for a DOS one of a few dozen KB.
// A signed kit's two files count on diskette 1 before the entry files are
// laid out, sized as the files laid out give them. An entry or a
// disk-one name without a payload is left out (kitdump --check names it).
// The folder `outdir` is empty or not there yet; kit_output moves the kit
// on from it. 0, or -1 with *error set: a file larger than a diskette,
// diskette 1 overfull, a payload that cannot be read.
int build_kit(const KitManifest& kit, const std::string& outdir, const KitBuildOptions& options, KitLayout* layout,
              std::string* error);
