// One set of rules for an archive's entries, shared by the installer's
// extractor and the kit check. Names: libarchive hands every name over as
// text of the thread's locale, which ArchiveNameLocale makes UTF-8; a name
// the format marks as UTF-8 (a ZIP's flag, a pax header, 7-Zip) arrives as
// that UTF-8, any other as its bytes read as CP866 ("hdrcharset"). Back in
// CP866, a marked name without a CP866 form shows it by failing; an
// unmarked one gives its bytes back, which are UTF-8 when an archiver on
// Linux wrote them without the mark (Info-ZIP does) and CP866 otherwise.
#include "shell/archive_rules.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>

#include "dos/dos_internal.h"
#include "text/cp866.h"

namespace {

// The devices of DOS: a name whose part before the dot is one of these
// opens the device in any directory.
const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
const char* const kNumberedDevices[] = {"COM", "LPT"};
// The installer's own files on a drive: exact names, and names whose part
// before the dot is reserved whatever follows.
const char* const kOwnNames[] = {"INS_INFO.$$$", "INS_LIST.$$$"};
const char* const kOwnBases[] = {"INS_JRNL", "INS_KEEP"};

locale_t utf8_locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l ? l : newlocale(LC_CTYPE_MASK, "C.utf8", nullptr);
    }();
    return loc;
}

bool has_high_bytes(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

bool has_control_byte(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The CP866 bytes of a name libarchive gave as UTF-8 (see the head
// comment); *no_form is set when a marked name has none.
std::string cp866_name(const char* text, bool* no_form) {
    bool ok = true;
    std::string bytes = utf8_to_cp866(text, &ok);
    *no_form = !ok;
    if (!ok || !has_high_bytes(bytes)) return bytes;
    bool utf8 = true;
    std::string again = utf8_to_cp866(bytes, &utf8);
    return utf8 ? again : bytes;
}

// A name for a message: CP866, control bytes as \xNN, not too long.
std::string shown_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (out.size() >= 200) return out + "...";
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* kind_refused(archive_entry* e) {
    if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return "a link";
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
    case AE_IFDIR: return nullptr;
    case AE_IFLNK: return "a link";
    case AE_IFIFO: return "a FIFO";
    case AE_IFSOCK: return "a socket";
    case AE_IFCHR:
    case AE_IFBLK: return "a device";
    default: return "not a plain file";
    }
}

// Two entries that land on one DOS name (cut to 8.3, upper-cased), or a
// file where a directory is (named, or implied by an entry below it),
// would lose one of them while the extraction passed for whole. The
// stored name of the entry met first in *other, and true; else the
// entry's own record is added (only that: memory stays in proportion to
// the archive).
bool meets_another(const ArchiveEntryPlace& place, ArchiveEntries* entries, std::string* other) {
    const std::vector<std::string>& names = place.names;
    if (names.empty()) return false;
    for (std::size_t i = 1; i < names.size(); ++i) {
        long above = archive_entries_find(*entries, archive_joined(names, i));
        if (above >= 0 && !(entries->entries[above].flags & ARCHIVE_ENTRY_DIRECTORY)) {
            *other = archive_entries_shown(*entries, static_cast<uint32_t>(above));
            return true;
        }
    }
    std::string path = archive_joined(names, names.size());
    long same = archive_entries_find(*entries, path);
    if (same >= 0) {
        if (!(entries->entries[same].flags & ARCHIVE_ENTRY_DIRECTORY) || !place.directory) {
            *other = archive_entries_shown(*entries, static_cast<uint32_t>(same));
            return true;
        }
        return false;
    }
    if (!place.directory) {
        long below = archive_entries_first_below(*entries, path);
        if (below >= 0) {
            *other = archive_entries_shown(*entries, static_cast<uint32_t>(below));
            return true;
        }
    }
    archive_entries_add(entries, path, place.shown, place.directory);
    return false;
}

}  // namespace

ArchiveNameLocale::ArchiveNameLocale() {
    if (locale_t l = utf8_locale()) saved = uselocale(l);
}

ArchiveNameLocale::~ArchiveNameLocale() {
    if (saved) uselocale(saved);
}

void archive_rules_support(archive* a) {
    archive_read_support_format_zip_seekable(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_compress(a);
    archive_read_set_options(a, "hdrcharset=CP866");
}

const char* archive_reserved_name(const std::string& dos) {
    std::string base = dos.substr(0, dos.find('.'));
    for (const char* device : kDevices)
        if (base == device) return "a DOS device name";
    for (const char* device : kNumberedDevices)
        if (base.size() == 4 && base.compare(0, 3, device) == 0 && base[3] >= '1' && base[3] <= '9')
            return "a DOS device name";
    for (const char* own : kOwnNames)
        if (dos == own) return "a name of the installer's own";
    for (const char* own : kOwnBases)
        if (base == own) return "a name of the installer's own";
    return nullptr;
}

const char* archive_entry_place(archive_entry* e, ArchiveEntryPlace* out) {
    out->names.clear();
    out->directory = archive_entry_filetype(e) == AE_IFDIR;
    out->size_known = archive_entry_size_is_set(e) != 0;
    out->declared = out->size_known && archive_entry_size(e) > 0 ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
    const char* text = archive_entry_pathname(e);
    bool no_form = false;
    std::string raw = cp866_name(text ? text : "", &no_form);
    out->shown = shown_name(raw);
    if (const char* kind = kind_refused(e)) return kind;
    if (raw.empty()) return "an empty name, or one that cannot be read";
    if (no_form) return "a name with no CP866 form";
    if (has_control_byte(raw)) return "a name with a control byte";
    if (raw[0] == '/' || raw[0] == '\\') return "an absolute name";
    std::string cur;
    std::vector<std::string> parts;
    for (char c : raw + "/") {
        if (c != '/' && c != '\\') {
            cur += c;
            continue;
        }
        if (!cur.empty()) parts.push_back(cur);
        cur.clear();
    }
    std::size_t length = 0;
    for (const std::string& p : parts) {
        if (p.find(':') != std::string::npos) return "a name with a drive";
        if (p == "..") return "a name that climbs with ..";
        if (p == ".") continue;
        std::string dos;
        if (!dos_canonical_name(p, &dos)) return "not a DOS name";
        if (const char* reserved = archive_reserved_name(dos)) return reserved;
        length += (out->names.empty() ? 0 : 1) + dos.size();
        out->names.push_back(dos);
    }
    if (length > kArchiveMaxEntryPath) return "a path too deep for DOS";
    return nullptr;
}

std::string archive_rules_check(ArchiveRules* rules, archive_entry* e, ArchiveEntryPlace* place) {
    if (const char* why = archive_entry_place(e, place)) return "entry " + place->shown + " is " + why;
    if (!place->directory) {
        rules->declared_total += place->declared;
        if (!place->size_known) rules->all_declared = false;
        if (rules->declared_total > rules->limit)
            return "its files declare " + std::to_string(rules->declared_total) + " bytes up to entry " + place->shown +
                   ", more than " + rules->limit_name;
    }
    const std::vector<std::string>& own = rules->own_path;
    if (!own.empty() && !place->names.empty()) {
        // The archive's own file, and what would need it to be a directory.
        std::size_t n = place->names.size();
        std::size_t common = std::min(own.size(), n);
        bool on_its_way = std::equal(own.begin(), own.begin() + static_cast<long>(common), place->names.begin());
        bool refused = on_its_way && (n > own.size() ? true
                                      : n == own.size() ? place->directory || rules->replace
                                                        : !place->directory);
        if (refused) return "entry " + place->shown + " would overwrite the archive itself";
    }
    std::string other;
    if (meets_another(*place, &rules->entries, &other))
        return "entries " + other + " and " + place->shown + " meet on one DOS name";
    return "";
}

void archive_bound_entry(ArchiveBound* bound, const ArchiveEntryPlace& place) {
    bound->entry = 0;
    bound->place = place;
}

std::string archive_bound_take(ArchiveBound* bound, uint64_t bytes) {
    bound->entry += bytes;
    bound->total += bytes;
    const ArchiveEntryPlace& p = bound->place;
    if (p.size_known && bound->entry > p.declared)
        return "entry " + p.shown + " outgrows the " + std::to_string(p.declared) + " bytes it declares";
    if (bound->total > bound->limit)
        return "the files unpacked up to entry " + p.shown + " outgrow " + bound->limit_name;
    return "";
}

std::string archive_joined(const std::vector<std::string>& names, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += '\\';
        s += names[i];
    }
    return s;
}

const char* archive_reason(archive* a, const char* otherwise) {
    const char* text = archive_error_string(a);
    return text && *text ? text : otherwise;
}
