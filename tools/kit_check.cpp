// The consistency check of a built kit. It reads the kit's files with the
// installer's own parsers and walks each entry table as the install loop
// does: a file is looked for on the diskette in the drive, and when it is not
// there the next diskette is asked for, so every file must lie on the
// diskette the walk has reached or on the one after it.
#include "tools/kit_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "kit/control_file.h"
#include "kit/scenario_file.h"
#include "kit/scramble.h"
#include "text/cp866.h"
#include "tools/host_file.h"
#include "tools/kit_archives.h"
#include "tools/kit_list_check.h"
#include "tools/manifest.h"

namespace fs = std::filesystem;

namespace {

// The most free space the DOS layer ever reports (16-bit cluster counts).
constexpr uint64_t kDosLargestFree = uint64_t{2} << 30;

// There is one for each number from 1 to the highest folder found, missing ones included, so
// disks[n - 1] is always DISKn. The file sets of an absent diskette stay empty and lookups in them
// simply miss.
struct Diskette {
    int number = 0;
    fs::path root;
    bool present = false;
    bool has_dist = false;
    std::map<std::string, fs::path> files;  // upper-case name -> host path, in the distribution directory
    std::set<std::string> root_files;       // upper-case names in the diskette's root
};

// The order of a directory_iterator is unspecified; sorting keeps the order of the faults, and the
// choice between names that differ only in case, the same on every host. A directory that cannot
// be opened gives an empty list.
std::vector<fs::path> sorted_children(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The child of `dir` whose name is `name` without regard to case, as DOS finds it.
fs::path find_child(const fs::path& dir, const std::string& name, bool want_dir) {
    for (const fs::path& p : sorted_children(dir))
        if (kit_upper(p.filename().string()) == kit_upper(name) && fs::is_directory(p) == want_dir) return p;
    return {};
}

// emplace keeps the first of two names that differ only in case: of A.EXE and a.exe, A.EXE sorts
// first and stays. Links to regular files count as files.
std::map<std::string, fs::path> files_of(const fs::path& dir) {
    std::map<std::string, fs::path> out;
    for (const fs::path& p : sorted_children(dir))
        if (fs::is_regular_file(p)) out.emplace(kit_upper(p.filename().string()), p);
    return out;
}

// What an entry of a diskette is when it is neither a file nor a folder
// (the installer sees only those two); "" for a file, a folder or a link
// to one.
std::string special_kind(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    // status follows links, so an error on an entry that is itself a link means its target cannot
    // be reached; symlink_status looks at the link alone.
    if (ec) return fs::is_symlink(fs::symlink_status(p, ec)) ? "a link that leads nowhere" : "";
    switch (st.type()) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    default: return "";
    }
}

// Expects the name in upper case or without letters at its end; a bare ".###" with nothing before
// it does not count.
bool is_control_name(const std::string& upper) {
    return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".###") == 0;
}

// The distribution directory on diskette 1: the first folder, breadth
// first, that holds a control file. Its path from the root in DOS form.
std::string find_distribution(const fs::path& root) {
    // Each level pairs a host folder with its DOS path, the root being "\". A control file in the
    // folder distr of the root gives "\DISTR\". Eight levels are searched, the root included, and
    // linked folders are not entered, so a link back up cannot send the search round. "" when
    // nothing is found.
    std::vector<std::pair<fs::path, std::string>> level{{root, "\\"}};
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
        std::vector<std::pair<fs::path, std::string>> next;
        for (auto& [dir, dos] : level) {
            for (auto& [name, path] : files_of(dir))
                if (is_control_name(name)) return dos;
            for (const fs::path& p : sorted_children(dir))
                if (fs::is_directory(p) && !fs::is_symlink(p))
                    next.push_back({p, dos + kit_upper(p.filename().string()) + "\\"});
        }
        level = std::move(next);
    }
    return "";
}

fs::path resolve_dos_dir(const fs::path& root, const std::string& dos) {
    fs::path at = root;
    std::string part;
    // The loop runs one step past the end so that a last part without a closing backslash is
    // looked up too. Empty parts are skipped: "\DISTR\" takes one step down and "\" stays at the
    // root. An empty path means some part was not found.
    for (std::size_t i = 0; i <= dos.size(); ++i) {
        if (i == dos.size() || dos[i] == '\\') {
            if (!part.empty()) {
                at = find_child(at, part, true);
                if (at.empty()) return {};
            }
            part.clear();
        } else {
            part += dos[i];
        }
    }
    return at;
}

// A kit file, read only as far as its size check needs to see it.
bool read_whole(const fs::path& p, std::string* data, std::string* why) {
    // Files over 16 MB (1 << 24) are refused by size alone; the callers weigh what was read
    // against their own, format-specific limits.
    return read_input_file(p.string(), 1 << 24, data, why);
}

std::string utf8(const std::string& cp866) { return cp866_to_utf8(cp866); }

// The state of one check_kit run. disks and dist must be filled before check_control or
// check_scenario is called: both look up names in disks[0] and put dist in their messages.
struct Checker {
    std::vector<Diskette> disks;  // [0] is DISK1
    std::string dist;             // DOS form, "\" or "\DISTR\"
    std::vector<std::string>* faults;
    std::set<std::string> seen;
    bool read_archives = false;
    std::set<fs::path> archives_read;  // each copy of an archive is read once

    void fault(const std::string& text) {
        // A text reported before is dropped, so the list keeps each message once, in the order of
        // its first appearance.
        if (seen.insert(text).second) faults->push_back(text);
    }

    // Diskettes (1-based) whose distribution directory holds the file.
    std::vector<int> where(const std::string& upper) const {
        std::vector<int> out;
        for (const Diskette& d : disks)
            if (d.files.count(upper)) out.push_back(d.number);
        return out;
    }
    // When the distribution directory is the root itself, both sets hold the same names and this
    // is false for every file.
    bool in_root_only(const std::string& upper) const {
        for (const Diskette& d : disks)
            if (d.root_files.count(upper) && !d.files.count(upper)) return true;
        return false;
    }

    // Flag 0x4000 marks a file entry; entries without it are directories, linked to their parents
    // by id, with parent id 0 at the top. For each directory the chain is climbed to 0 to prove
    // that it ends and that the full path is short enough.
    void check_parents(const std::string& label, const ControlFile& c) {
        // The order of the tests below matters: the count comes before any look at e[0], and the
        // empty name before strlen - 1, which would wrap round on it.
        const ControlEntry* e = c.entries;
        if (c.entry_count == 0 || (e[0].flags & 0x4000) != 0 || e[0].name[0] == '\0' ||
            e[0].name[std::strlen(e[0].name) - 1] != '\\')
            fault(label + ": entry 0 is not an installation root (a directory path ending in a backslash)");
        for (int j = 0; j < c.entry_count; ++j) {
            if ((e[j].flags & 0x4000) != 0) continue;
            std::string path = e[j].name;
            int parent = decode_entry_flags(e[j].flags).parent_id;
            int steps = 0;
            while (parent != 0) {
                int found = -1;
                for (int i = 0; i < c.entry_count && found < 0; ++i)
                    if ((e[i].flags & 0x4000) == 0 && decode_entry_flags(e[i].flags).dir_id == parent) found = i;
                if (found < 0) {
                    fault(label + ": entry " + std::to_string(j) + " (" + utf8(e[j].name) + "): parent id " +
                          std::to_string(parent) + " names no directory entry");
                    break;
                }
                // A chain without repeats passes each entry at most once, so more steps than
                // entries prove a loop. Without this the climb would never end.
                if (++steps > c.entry_count) {
                    fault(label + ": entry " + std::to_string(j) + " (" + utf8(e[j].name) + "): its parents form a loop");
                    break;
                }
                // Each parent's name goes in front: "SUB\" under "C:\KIT\" becomes "C:\KIT\SUB\",
                // 11 characters.
                path = e[found].name + path;
                parent = decode_entry_flags(e[found].flags).parent_id;
            }
            // parent is 0 only when the climb reached the top; after a break the path is
            // incomplete and is not measured. 79 characters pass, 80 do not.
            if (parent == 0 && path.size() > 79)
                fault(label + ": entry " + std::to_string(j) + ": path " + utf8(path) + " is longer than 79 characters");
        }
    }

    // The install loop's diskette walk for one kind of installation: the
    // faults it meets, without saying which kind.
    std::vector<std::string> walk(const std::string& label, const ControlFile& c, bool update) const {
        std::vector<std::string> out;
        // The diskette in the drive. It only ever moves forward, and starts at DISK1.
        int disk = 1;
        for (int j = 0; j < c.entry_count; ++j) {
            const ControlEntry& e = c.entries[j];
            if ((e.flags & 0x4000) == 0) continue;
            // The low two bits of the kind decide in which runs the entry takes part: 3 only in an
            // update, 1 only in a fresh installation, the other two values in both.
            int policy = decode_entry_flags(e.flags).entry_kind & 3;
            if (!update && policy == 3) continue;  // skipped on a fresh installation
            if (update && policy == 1) continue;   // skipped on an update
            bool asks = !(update && policy == 3);  // an update-only archive never asks for a diskette
            std::string up = kit_upper(e.name);
            std::string what = label + ": entry " + std::to_string(j) + " (" + utf8(e.name) + ")";
            std::vector<int> on = where(up);
            if (on.empty()) {
                out.push_back(what + (in_root_only(up) ? " lies in a diskette's root, not in " + dist
                                                       : " is on no diskette"));
                continue;
            }
            // A copy on the diskette in the drive is taken whatever other diskettes hold, and no
            // change is asked for.
            if (std::find(on.begin(), on.end(), disk) != on.end()) continue;
            std::string first = "DISK" + std::to_string(on.front());
            if (!asks) {
                out.push_back(what + " is on " + first + ", but it is unpacked from DISK" + std::to_string(disk) +
                              " without asking for a diskette");
                continue;
            }
            // where() lists diskettes in ascending order, which upper_bound needs. With copies on
            // 1 and 4 and DISK2 in the drive it finds 4, reported below because DISK3 would be
            // asked for; with a copy on 1 only it finds none, and the file is out of order.
            auto later = std::upper_bound(on.begin(), on.end(), disk);
            if (later == on.end()) {
                out.push_back(what + " is on " + first + ", out of table order: the installer has reached DISK" +
                              std::to_string(disk));
                continue;
            }
            if (*later != disk + 1)
                out.push_back(what + " is on DISK" + std::to_string(*later) + ", but the installer asks for DISK" +
                              std::to_string(disk + 1) + " there");
            // The walk moves on even after a fault, so that one skipped diskette is not reported
            // again for every file that follows on the later one.
            disk = *later;
        }
        return out;
    }

    // Both walks; a fault of one kind of installation only says so.
    void check_order(const std::string& label, const ControlFile& c) {
        // walk() leaves the kind of installation out of its texts, so equal strings mean the same
        // fault in both runs. Such a fault is reported once, untagged, from the fresh list, and
        // the update list adds only what is its own.
        std::vector<std::string> fresh = walk(label, c, false), update = walk(label, c, true);
        auto has = [](const std::vector<std::string>& v, const std::string& s) {
            return std::find(v.begin(), v.end(), s) != v.end();
        };
        for (const std::string& f : fresh) fault(has(update, f) ? f : f + " (in a fresh installation)");
        for (const std::string& u : update)
            if (!has(fresh, u)) fault(u + " (in an update)");
    }

    void check_control(const std::string& name, const fs::path& path) {
        std::string label = name;
        std::string data, unread;
        if (!read_whole(path, &data, &unread)) {
            fault(label + ": " + unread);
            return;
        }
        if (data.size() >= CONTROL_FILE_LIMIT) {
            fault(label + ": " + std::to_string(data.size()) + " bytes, the installer takes less than " +
                  std::to_string(CONTROL_FILE_LIMIT));
            return;
        }
        // Works in place on the bytes read, and must come before parsing: the parser takes the
        // text as scramble_bytes leaves it.
        scramble_bytes(data.data(), data.size());
        ControlFile c;
        KitParseError why{};
        if (parse_control_text(data.c_str(), &c, &why) != 0) {
            fault(label + ": damaged at line " + std::to_string(why.line) + ": " + why.reason);
            return;
        }
        // The list ends at its first empty name, or when all slots are used.
        for (int i = 0; i < CONTROL_DISK1_SLOTS && c.disk1_files[i][0] != '\0'; ++i)
            if (!disks[0].files.count(kit_upper(c.disk1_files[i])))
                fault(label + ": disk-one file " + utf8(c.disk1_files[i]) + " is not on DISK1 in " + dist);
        check_parents(label, c);
        check_order(label, c);
        check_archives(label, c);
    }

    // Every copy of every archive the table unpacks, on whichever diskette
    // the installer may find it.
    void check_archives(const std::string& label, const ControlFile& c) {
        // Runs for each control file in turn, while archives_read is shared by them all: an
        // archive named by several tables is read once, and its fault carries the label and entry
        // that reached it first.
        for (int j = 0; j < c.entry_count; ++j) {
            const ControlEntry& e = c.entries[j];
            // The name is passed as the table spells it, because the test looks for "let" and
            // "dat" in lower case; the upper-case form made below would never match.
            if ((e.flags & 0x4000) == 0 || !kit_entry_is_archive(e.name)) continue;
            std::string up = kit_upper(e.name);
            KitArchiveUse use;
            // Every policy but the update-only one answers Y in some run
            // (a fresh installation that goes on after a cut-off one).
            use.replace = (decode_entry_flags(e.flags).entry_kind & 3) != 3;
            // No archive can need more than the whole fresh installation.
            if (c.kb_fresh > 0) {
                // Widened before multiplying: 1440 KB gives 1474560 bytes, and 4194304 KB or more
                // would not fit in 32 bits.
                use.limit = uint64_t(c.kb_fresh) * 1024;
                use.limit_name = "the " + std::to_string(c.kb_fresh) + " KB the kit needs for a fresh installation";
            } else {
                use.limit = kDosLargestFree;
                use.limit_name = "the 2 GB DOS can report free";
            }
            for (const Diskette& d : disks) {
                auto file = d.files.find(up);
                // The missing file is ruled out first, as file->second may not be touched at
                // end(); insert then fails for a copy already read.
                if (file == d.files.end() || !archives_read.insert(file->second).second) continue;
                std::string why =
                    read_archives ? check_archive_file(file->second.string(), use) : check_archive_yield(file->second.string());
                if (!why.empty())
                    fault("DISK" + std::to_string(d.number) + " " + dist + utf8(file->first) + ": " + why + " (" +
                          label + " entry " + std::to_string(j) + ")");
            }
        }
    }

    // Takes the same road as check_control: read, size, scramble_bytes, parse, and only then the
    // contents, since a scenario that does not parse has no variants to check.
    void check_scenario(const fs::path& path) {
        std::string data, unread;
        if (!read_whole(path, &data, &unread)) {
            fault("SCEN.SET: " + unread);
            return;
        }
        if (data.size() >= SCENARIO_FILE_LIMIT) {
            fault("SCEN.SET: " + std::to_string(data.size()) + " bytes, the installer takes less than " +
                  std::to_string(SCENARIO_FILE_LIMIT));
            return;
        }
        scramble_bytes(data.data(), data.size());
        ScenarioFile s;
        KitParseError why{};
        if (parse_scenario_text(data.c_str(), &s, &why) != 0) {
            fault("SCEN.SET: damaged at line " + std::to_string(why.line) + ": " + why.reason);
            return;
        }
        // Titles are CP866, one byte to a character, so strlen gives the width on the screen.
        for (int i = 0; i < s.count; ++i)
            if (std::strlen(s.variants[i].title) > SCENARIO_TITLE_WIDTH)
                fault("SCEN.SET: the title of variant " + std::to_string(i + 1) + " has " +
                      std::to_string(std::strlen(s.variants[i].title)) + " characters, the menu shows " +
                      std::to_string(SCENARIO_TITLE_WIDTH));
        for (int i = 0; i < s.count; ++i)
            if (!disks[0].files.count(kit_upper(s.variants[i].control_name)))
                fault("SCEN.SET: variant " + std::to_string(i + 1) + " names " + utf8(s.variants[i].control_name) +
                      ", which is not on DISK1 in " + dist);
    }
};

}  // namespace

// Works in a fixed order: number the diskettes, settle the distribution directory, fill the file
// sets, then run the checks that look names up in them. The two early returns come where nothing
// further could be checked, and leave *summary untouched.
int check_kit(const std::string& dir_text, const std::string& distribution, std::vector<std::string>* faults,
              std::string* summary, bool read_archives, const std::vector<MinisignPublicKey>* trusted) {
    fs::path dir(dir_text);
    Checker k;
    k.faults = faults;
    k.read_archives = read_archives;
    // The caller's list may already hold faults; only those added from here on decide the result.
    std::size_t before = faults->size();
    if (!fs::is_directory(dir)) {
        k.fault(dir_text + " is not a folder");
        return -1;
    }

    // The diskette folders, numbered from 1 without gaps.
    std::map<int, fs::path> numbered;
    for (const fs::path& p : sorted_children(dir)) {
        std::string name = kit_upper(p.filename().string());
        // At least one digit must follow DISK, and nothing but digits: DISK1 and disk02 count,
        // DISK and DISK1A do not.
        if (!fs::is_directory(p) || name.size() < 5 || name.compare(0, 4, "DISK") != 0) continue;
        if (name.find_first_not_of("0123456789", 4) != std::string::npos) continue;
        int n = std::atoi(name.c_str() + 4);
        // Where two folders give the same number the first in sorted order stays, so DISK01 wins
        // over DISK1.
        if (n >= 1 && n <= 99) numbered.emplace(n, p);
    }
    // A folder without any diskette folders is itself taken as DISK1.
    if (numbered.empty()) numbered.emplace(1, dir);
    int last = numbered.rbegin()->first;
    // Gaps are filled with absent diskettes: DISK1 and DISK3 alone give three entries, the second
    // reported as missing.
    for (int n = 1; n <= last; ++n) {
        Diskette d;
        d.number = n;
        if (numbered.count(n)) {
            d.root = numbered[n];
            d.present = true;
        } else {
            k.fault("DISK" + std::to_string(n) + " is missing");
        }
        k.disks.push_back(d);
    }

    k.dist = distribution;
    if (k.dist.empty() && k.disks[0].present) k.dist = find_distribution(k.disks[0].root);
    if (k.dist.empty()) {
        k.fault("DISK1 holds no control file (*.###)");
        return -1;
    }
    // Both ends get a backslash, so "DISTR" becomes "\DISTR\" while "\" stays as it is. back() and
    // front() need the text to be non-empty, which the return above ensures.
    if (k.dist.back() != '\\') k.dist += '\\';
    if (k.dist.front() != '\\') k.dist = "\\" + k.dist;

    for (Diskette& d : k.disks) {
        if (!d.present) continue;
        fs::path at = resolve_dos_dir(d.root, k.dist);
        d.has_dist = !at.empty();
        if (!d.has_dist) {
            k.fault("DISK" + std::to_string(d.number) + " has no directory " + k.dist +
                    " (the installer enters it on every diskette)");
            continue;
        }
        d.files = files_of(at);
        for (auto& [name, path] : files_of(d.root)) d.root_files.insert(name);
        for (const fs::path& p : sorted_children(at)) {
            std::string kind = special_kind(p);
            if (!kind.empty())
                k.fault("DISK" + std::to_string(d.number) + ": " + p.filename().string() + " in " + k.dist + " is " +
                        kind + ", not a file: the installer does not see it");
        }
    }

    std::vector<ListedDiskette> listed;
    // Absent diskettes are left out; one without the distribution directory is listed with an
    // empty path for it.
    for (const Diskette& d : k.disks)
        if (d.present) listed.push_back({d.number, d.root, d.has_dist ? resolve_dos_dir(d.root, k.dist) : fs::path()});
    std::string signed_summary;
    // Writes to the caller's list directly, past the check for repeated texts in k.fault; what it
    // adds still counts in the result.
    check_signed_list(listed, k.dist, trusted, faults, &signed_summary);

    const Diskette& one = k.disks[0];
    if (!one.files.count("START.EXE")) k.fault("START.EXE is not on DISK1 in " + k.dist);
    int controls = 0;
    // Control files are looked for on DISK1 only; a *.### on a later diskette is not parsed.
    for (auto& [name, path] : one.files)
        if (is_control_name(name)) {
            ++controls;
            k.check_control(name, path);
        }
    // Reached when the caller named the distribution directory: one found by find_distribution
    // holds a control file by definition.
    if (controls == 0) k.fault("DISK1 holds no control file (*.###) in " + k.dist);
    bool scenario = one.files.count("SCEN.SET") != 0;
    // The scenario is optional: a kit without SCEN.SET gets no fault for it.
    if (scenario) k.check_scenario(one.files.at("SCEN.SET"));

    *summary = std::to_string(k.disks.size()) + (k.disks.size() == 1 ? " diskette, " : " diskettes, ") +
               std::to_string(controls) + (controls == 1 ? " control file" : " control files") +
               (scenario ? ", scen.set" : "") +
               (read_archives ? ", " + std::to_string(k.archives_read.size()) + " archives read" : "") +
               ", distribution directory " + k.dist + (signed_summary.empty() ? "" : ", " + signed_summary);
    return faults->size() == before ? 0 : -1;
}
