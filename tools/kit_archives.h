// kitdump --check's reading of a kit's archives: every file the installer
// unpacks is read end to end through libarchive with the installer's own
// reader set-up and archive rules (shell/archive_rules.h), so that a bad
// CRC, a cut archive, or an entry the installer would refuse is named
// before anyone installs from the kit. The walk over diskettes and entry
// tables is kit_check's.
#pragma once

#include <cstdint>
#include <string>

// True when the installer unpacks an entry of this name rather than
// copying it: "let" or "dat" in it (lower case, anywhere).
bool kit_entry_is_archive(const std::string& entry_name);

// How an archive is unpacked (where it lies on the kit, so no entry name
// is refused as its own): whether some run answers Y to its replace
// questions.
struct KitArchiveUse {
    bool replace = true;
    // The most its files may come to, in bytes: the kit has no target
    // drive to weigh them against, but says how much a fresh installation
    // needs; and what that is, for the message.
    uint64_t limit = UINT64_MAX;
    std::string limit_name = "the free space";
};

// Only whether the archive at `path` yields the entries it declares
// (shell/archive_yield.h), its headers walked and no data read: "" or
// "damaged: ...". A file that is no archive is no concern of it.
std::string check_archive_yield(const std::string& path);

// Reads the archive at host path `path` to its end: every entry's header,
// checked by the installer's archive rules (the sizes its files declare
// weighed against use.limit), and its data, stopped as soon as an entry
// outgrows the size it declares or all of them the limit. A
// self-extractor is read through its archive part. A host program (ELF or
// "#!") or a DOS program ("MZ") that holds no archive passes: it is
// started, not unpacked. Anything else the installer's reader does not
// take is a fault: an archive of another kind, or no archive at all. "" when the
// file passes, else one line: the entry concerned (or the place of the
// fault) and the reason.
std::string check_archive_file(const std::string& path, const KitArchiveUse& use = {});
