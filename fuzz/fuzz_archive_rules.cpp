// libFuzzer harness of the archive rules the installer and kitdump --check
// share: any bytes as an archive, read with the installer's reader set-up,
// every entry through archive_rules_check. What the rules let through is
// checked again here by other means: every name on its path a DOS name as
// the DOS layer makes one, the path short enough, no two entries on one
// path and no file where a directory is, nothing on the archive's own
// file; a refusal is one phrase without control bytes. Any crash,
// sanitizer report or broken invariant is a finding.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "dos/dos_internal.h"
#include "shell/archive_rules.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ArchiveNameLocale names_in_utf8;
    archive* a = archive_read_new();
    archive_rules_support(a);
    if (archive_read_open_memory(a, data, size) != ARCHIVE_OK) {
        archive_read_free(a);
        return 0;
    }
    ArchiveRules rules;
    rules.own_path = {"PACK.EXE"};
    rules.replace = size % 2 == 0;
    std::map<std::string, bool> accepted;  // DOS path -> directory
    ArchiveEntryPlace place;
    archive_entry* e = nullptr;
    for (int n = 0; n < 4096; ++n) {
        int r = archive_read_next_header(a, &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
        std::string why = archive_rules_check(&rules, e, &place);
        check(printable(place.shown));
        if (!why.empty()) {
            check(printable(why) && why.size() < 600);
            break;  // the whole archive is refused
        }
        std::size_t length = 0;
        for (const std::string& name : place.names) {
            std::string canonical;
            check(dos_canonical_name(name, &canonical) && canonical == name);
            length += name.size() + 1;
        }
        check(length <= kArchiveMaxEntryPath + 1);
        if (place.names.empty()) continue;
        check(place.names[0] != "PACK.EXE" || (!rules.replace && place.names.size() == 1 && !place.directory));
        for (std::size_t i = 1; i < place.names.size(); ++i) {
            auto above = accepted.find(archive_joined(place.names, i));
            check(above == accepted.end() || above->second);
            accepted.emplace(archive_joined(place.names, i), true);
        }
        std::string path = archive_joined(place.names, place.names.size());
        auto same = accepted.find(path);
        check(same == accepted.end() || (same->second && place.directory));
        if (!place.directory) {
            auto below = accepted.lower_bound(path + "\\");
            check(below == accepted.end() || below->first.compare(0, path.size() + 1, path + "\\") != 0);
        }
        accepted[path] = place.directory;
    }
    archive_read_free(a);
    return 0;
}
