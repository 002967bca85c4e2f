// Find-first and find-next with the rules of DOS: the mask's last name is
// a wildcard matched in the blank-padded 8+3 form DOS uses (so "*" and "?"
// work on name and extension separately, and "*.*" matches every name),
// hidden, system and directory entries only when asked for, "." and ".."
// at the head of a subdirectory's listing, entries sorted by name. Only
// regular files and directories are listed (dos_list_dir). A mask without
// wildcards is looked up as a path, never listed.
#include <cstring>

#include "dos/dos_internal.h"

namespace {

// The 11-character form of a name or mask: 8 for the name, 3 for the
// extension, blank-padded; "*" fills the rest of its part with "?".
std::string padded_form(const std::string& text) {
    std::string t = dos_upper(text);
    if (t == "." || t == "..") return t + std::string(11 - t.size(), ' ');
    std::size_t dot = t.find('.');
    std::string base = t.substr(0, dot), ext = dot == std::string::npos ? "" : t.substr(dot + 1);
    auto part = [](const std::string& s, std::size_t width) {
        std::string out;
        for (char c : s) {
            if (out.size() == width) break;
            if (c == '*') {
                out.append(width - out.size(), '?');
                break;
            }
            out += c;
        }
        out.append(width - out.size(), ' ');
        return out;
    };
    return part(base, 8) + part(ext, 3);
}

bool padded_match(const std::string& mask, const std::string& name) {
    for (std::size_t i = 0; i < 11; ++i)
        if (mask[i] != '?' && mask[i] != name[i]) return false;
    return true;
}

DosFindEntry entry_of(const std::string& name, unsigned attrib, const struct stat& st) {
    DosFindEntry e;
    e.name = name;
    e.attrib = attrib;
    e.size = S_ISDIR(st.st_mode) ? 0
             : st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu
                                         : static_cast<uint32_t>(st.st_size);
    dos_pack_time(st.st_mtime, &e.date, &e.time);
    return e;
}

void take(DosFind* find) {
    const DosFindEntry& e = find->matches[find->next++];
    std::memset(find->name, 0, sizeof find->name);
    std::strncpy(find->name, e.name.c_str(), sizeof find->name - 1);
    find->attrib = e.attrib;
    find->size = e.size;
    find->time = e.time;
    find->date = e.date;
}

}  // namespace

bool dos_wildcard_match(const char* mask, const char* name) {
    if (!mask || !name) return false;
    return padded_match(padded_form(mask), padded_form(name));
}

int dos_findfirst(const char* mask, DosFind* find, unsigned attrib) {
    find->matches.clear();
    find->next = 0;
    if (!mask) return dos_fail(DOS_EINVAL);
    std::string text = mask;
    std::size_t cut = text.find_last_of("\\/");
    if (cut == std::string::npos && text.size() >= 2 && text[1] == ':') cut = 1;
    std::string dir = cut == std::string::npos ? "" : text.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? text : text.substr(cut + 1);
    if (pattern.empty()) return dos_fail(DOS_ENOFILE);
    const unsigned special = DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_SUBDIR;

    // A name without wildcards is one lookup, never a listing.
    std::string exact;
    bool wild = pattern.find_first_of("*?") != std::string::npos;
    if (!wild && attrib != DOS_A_VOLID && dos_canonical_name(pattern, &exact)) {
        DosPathParts parts;
        if (dos_split_path(dir.c_str(), &parts) != 0) {
            if (dos_errno == DOS_ENOFILE) dos_errno = DOS_ENOPATH;
            return -1;
        }
        parts.names.push_back(exact);
        DosWalk walk;
        if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk) != 0) return -1;
        DosFindEntry e = entry_of(exact, dos_walk_attr(walk), walk.st);
        if (e.attrib & special & ~attrib) return dos_fail(DOS_ENOFILE);
        find->matches.push_back(e);
        take(find);
        return 0;
    }

    DosPathParts parts;
    DosWalk walk;
    if (dos_walk_directory(dir.c_str(), &parts, &walk) != 0) return -1;
    if (attrib == DOS_A_VOLID) return dos_fail(DOS_ENOFILE);  // no volume labels here

    std::string want = padded_form(pattern);
    if (!parts.names.empty() && (attrib & DOS_A_SUBDIR)) {
        for (const char* dots : {".", ".."}) {
            if (!padded_match(want, padded_form(dots))) continue;
            DosFindEntry e = entry_of(dots, DOS_A_SUBDIR, walk.st);
            find->matches.push_back(e);
        }
    }
    // No host entry has a DOS name that is not a DOS name: such a pattern
    // ("." or a refused character) matches the dots at most.
    if (wild) {
        std::vector<DosDirEntry> entries;
        auto wanted = [&](const std::string& name) { return padded_match(want, padded_form(name)); };
        if (dos_list_dir(walk, wanted, &entries) != 0) return -1;
        for (const DosDirEntry& d : entries) {
            DosFindEntry e = entry_of(d.name, d.attrib, d.st);
            if (e.attrib & special & ~attrib) continue;
            find->matches.push_back(e);
        }
    }
    if (find->matches.empty()) return dos_fail(DOS_ENOFILE);
    take(find);
    return 0;
}

int dos_findnext(DosFind* find) {
    if (find->next >= find->matches.size()) return dos_fail(DOS_ENMFILE);
    take(find);
    return 0;
}
