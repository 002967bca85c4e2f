// The checks of a signed kit, through the DOS layer: the kit is a drive
// like any other, and what is read of it is read by DOS names, as the run
// reads it afterwards.
#include "kit/signed_kit.h"

#include <map>
#include <set>

#include "dos/dos.h"
#include "dos/dos_check_reads.h"
#include "dos/dos_digests.h"
#include "host/crypto_library.h"
#include "host/host_calls.h"
#include "text/cp866.h"

namespace {

// A key or signature file is small; the list's own limit is the list's.
constexpr std::size_t kSignatureLimit = MINISIGN_FILE_LIMIT;

std::vector<TrustedKey> trusted;
bool required = false;
bool (*keep_copy)(const std::string& dos_name) = nullptr;
SignedKitState state;
std::string checked_diskette;  // host directory of the diskette last checked
int checked_drive = -1;

std::string letter(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// "X:\DIR" of a distribution directory, "X:" for the root.
std::string dir_path(int drive, const std::string& dir) {
    return letter(drive) + (dir.empty() || dir == "\\" ? "" : dir);
}

std::string full(const std::string& path) {
    std::string f;
    return dos_full_path(path.c_str(), &f) == 0 ? f : path;
}

KitFinding finding(KitFault fault, const std::string& file = "", const std::string& why = "") {
    return KitFinding{fault, file, why};
}

// The regular files DOS lists in a directory ("X:" or "X:\DIR"), as full
// DOS paths.
void list_files(const std::string& dir, std::set<std::string>* out) {
    DosFind find;
    std::string mask = dir + "\\*.*";
    if (dos_findfirst(mask.c_str(), &find, DOS_A_RDONLY | DOS_A_HIDDEN | DOS_A_SYSTEM) != 0) return;
    do out->insert(full(dir + "\\" + find.name));
    while (dos_findnext(&find) == 0);
}

// What was read of `path` against its line of the list.
KitFinding judge(const std::string& path, const DosCheckRead& read, const SignedListFile& f) {
    if (read.status != 0) {
        std::string missing;
        if (!crypto_library_ready(&missing)) return finding(KitFault::no_library, path, missing);
        return finding(KitFault::missing, path);
    }
    if (read.size != f.size) return finding(KitFault::differs, path, "its size is not the list's");
    if (!read.hashed || read.sha256 != f.sha256) return finding(KitFault::differs, path);
    return finding(KitFault::none);
}

// Reads the files at `paths`, each against its line, all at once (each
// once: what a file the set-up wants kept is kept as its private copy when
// it is the listed one). Their findings, in the same order.
std::vector<KitFinding> check_files(const std::vector<std::string>& paths,
                                    const std::vector<const SignedListFile*>& lines) {
    std::vector<DosCheckRead> reads(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::size_t cut = paths[i].rfind('\\');
        reads[i].path = paths[i];
        reads[i].listed = lines[i]->size;
        reads[i].keep = keep_copy && keep_copy(paths[i].substr(cut + 1));
    }
    dos_check_reads(&reads);
    std::vector<KitFinding> found;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        found.push_back(judge(paths[i], reads[i], *lines[i]));
        if (found.back().fault == KitFault::none && reads[i].private_fd >= 0)
            dos_private_copy_hold(paths[i], reads[i].private_fd);
        else
            host_close_quietly(reads[i].private_fd);
    }
    return found;
}

KitFinding read_kit_file(const std::string& path, std::size_t limit, std::string* text) {
    if (dos_read_checked(path.c_str(), limit, text) == 0) return finding(KitFault::none);
    return finding(KitFault::unsigned_kit, path);
}

const TrustedKey* key_of(const MinisignKeyId& id) {
    for (const TrustedKey& k : trusted)
        if (k.key.id == id) return &k;
    return nullptr;
}

// The signature over the list's text, by one of the trusted keys.
KitFinding check_signature(const std::string& sig_path, const std::string& list_path, const std::string& list_text) {
    std::string sig_text, why;
    if (read_kit_file(sig_path, kSignatureLimit, &sig_text).fault != KitFault::none)
        return finding(KitFault::unsigned_kit, sig_path);
    MinisignSignature sig;
    if (!minisign_read_signature(sig_text, &sig, &why)) return finding(KitFault::bad_signature, sig_path, why);
    const TrustedKey* key = key_of(sig.id);
    if (key == nullptr) return finding(KitFault::untrusted_key, sig_path, minisign_key_id_text(sig.id));
    switch (minisign_check(sig, key->key, list_text)) {
    case MinisignCheck::valid: break;
    case MinisignCheck::unchecked: {
        std::string missing;
        crypto_library_ready(&missing);
        return finding(KitFault::no_library, sig_path, missing);
    }
    case MinisignCheck::bad_comment:
        return finding(KitFault::bad_signature, sig_path, "its trusted comment is not the one signed");
    default: return finding(KitFault::bad_signature, list_path);
    }
    state.signed_by_trusted = true;
    state.signer = *key;
    state.trusted_comment = sig.trusted_comment;
    return finding(KitFault::none);
}

bool is_signature_file(const std::string& path, const std::string& dir) {
    return path == full(dir + "\\" + SIGNED_LIST_NAME) || path == full(dir + "\\" + SIGNED_SIGNATURE_NAME);
}

}  // namespace

void signed_kit_keep_copies(bool (*wanted)(const std::string& dos_name)) { keep_copy = wanted; }

void signed_kit_setup(const std::vector<TrustedKey>& keys, bool require_signature) {
    trusted = keys;
    required = require_signature;
    state = SignedKitState{};
    checked_diskette.clear();
    checked_drive = -1;
}

bool signed_kit_required() { return required || !trusted.empty(); }

const SignedKitState& signed_kit_state() { return state; }

std::string kit_finding_text(const KitFinding& f) {
    std::string file = cp866_to_utf8(f.file);
    std::string more = f.why.empty() ? "" : " (" + f.why + ")";
    switch (f.fault) {
    case KitFault::none: return "";
    case KitFault::no_key_known:
        return "a signed kit is required, and no key is trusted (give --trusted-key, or put the publisher's key in "
               "/etc/zelvo/trusted-keys)";
    case KitFault::unsigned_kit: return "it is not signed: " + file + " is missing";
    case KitFault::untrusted_key: return "it is signed by key " + f.why + ", which is not trusted";
    case KitFault::bad_signature: return "its signature does not verify: " + file + more;
    case KitFault::bad_list: return "its list " + file + " cannot be read" + more;
    case KitFault::differs: return file + " differs from " + SIGNED_LIST_NAME + more;
    case KitFault::unlisted: return file + " is not named in " + SIGNED_LIST_NAME;
    case KitFault::missing: return file + " is named in " + SIGNED_LIST_NAME + " but missing";
    case KitFault::no_library: return "its signature cannot be checked: " + f.why;
    }
    return "";
}

KitFinding signed_kit_open(int drive, const std::string& dir) {
    state = SignedKitState{};
    checked_diskette.clear();
    dos_digests_forget();
    if (required && trusted.empty()) return finding(KitFault::no_key_known);
    std::string dist = dir_path(drive, dir);
    std::string list_path = full(dist + "\\" + SIGNED_LIST_NAME);
    std::string sig_path = full(dist + "\\" + SIGNED_SIGNATURE_NAME);
    unsigned attr = 0;
    if (dos_get_attr(list_path.c_str(), &attr) != 0 || (attr & DOS_A_SUBDIR)) {
        if (!signed_kit_required()) return finding(KitFault::none);  // an unsigned kit, as ever
        return finding(KitFault::unsigned_kit, list_path);
    }
    std::string list_text;
    if (dos_read_checked(list_path.c_str(), SIGNED_LIST_LIMIT, &list_text) != 0)
        return finding(signed_kit_required() ? KitFault::unsigned_kit : KitFault::bad_list, list_path,
                       "it cannot be read");
    if (signed_kit_required()) {
        KitFinding f = check_signature(sig_path, list_path, list_text);
        if (f.fault != KitFault::none) return f;
    }
    std::string why;
    if (!signed_list_read(list_text, &state.list, &why)) return finding(KitFault::bad_list, list_path, why);
    state.has_list = true;
    return signed_kit_check_diskette(drive, dir, 1);
}

KitFinding signed_kit_check_diskette(int drive, const std::string& dir, int number) {
    if (!state.has_list) return finding(KitFault::none);
    dos_private_copies_release();
    const bool strict = signed_kit_required();
    std::string dist = dir_path(drive, dir);
    std::map<std::string, const SignedListFile*> named;
    for (const SignedListFile& f : state.list.files)
        if (f.diskette == number) named[full(letter(drive) + f.path)] = &f;
    std::set<std::string> present;
    list_files(letter(drive), &present);
    list_files(dist, &present);
    // What is read, in the order its findings are told: the files present
    // (a signed kit's only up to the first the list does not name), then
    // those the list names elsewhere than the two directories, checked
    // where they are.
    std::vector<std::string> paths;
    std::vector<const SignedListFile*> lines;
    std::string unlisted;
    for (const std::string& path : present) {
        if (number == 1 && is_signature_file(path, dist)) continue;
        auto it = named.find(path);
        if (it == named.end()) {
            if (!strict) continue;
            unlisted = path;
            break;
        }
        paths.push_back(path);
        lines.push_back(it->second);
    }
    std::size_t elsewhere = paths.size();
    if (unlisted.empty())
        for (const auto& [path, f] : named)
            if (!present.count(path)) {
                paths.push_back(path);
                lines.push_back(f);
            }
    std::vector<KitFinding> found = check_files(paths, lines);
    // Without a required signature the first damage found is told, and
    // the digests still go down, so that a damaged file is never used; a
    // file missing elsewhere is left to the run's own look for it.
    KitFinding first;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const KitFinding& f = found[i];
        if (f.fault != KitFault::none && strict) return f;
        if (f.fault == KitFault::none || first.fault != KitFault::none) continue;
        if (i < elsewhere || f.fault != KitFault::missing) first = f;
    }
    if (!unlisted.empty()) return finding(KitFault::unlisted, unlisted);
    std::vector<DosDigestFile> digests;
    for (const auto& [path, f] : named) digests.push_back(DosDigestFile{path.substr(2), f->size, f->sha256});
    // Without the library nothing can be checked: the fault says so, and
    // no read is held to digests it cannot take.
    if (first.fault == KitFault::no_library) return first;
    dos_digests_expect(drive, digests, strict);
    checked_drive = drive;
    checked_diskette = dos_drive_host_dir(drive);
    return first;
}

int signed_kit_diskette_of(const std::string& dir, const char* name) {
    if (!state.has_list) return 0;
    std::string wanted = full(std::string("A:") + (dir.empty() || dir == "\\" ? "" : dir) + "\\" + name).substr(2);
    for (const SignedListFile& f : state.list.files)
        if (full("A:" + f.path).substr(2) == wanted) return f.diskette;
    return 0;
}

bool signed_kit_checked_here(int drive) {
    return state.has_list && drive == checked_drive && checked_diskette == dos_drive_host_dir(drive);
}
