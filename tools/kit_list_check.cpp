// The kit's list and signature as kitdump --check reads them: host files,
// names compared as DOS compares them.
#include "tools/kit_list_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "host/crypto_library.h"
#include "kit/signed_list.h"
#include "text/cp866.h"
#include "tools/host_file.h"
#include "tools/manifest.h"
#include "tools/tool_frame.h"

namespace fs = std::filesystem;

namespace {

// The regular files of a folder under their DOS names.
std::map<std::string, fs::path> dos_files(const fs::path& dir) {
    // Keys are upper-cased, so a host file data.001 is found as DATA.001. Host names that are not
    // DOS names are left out, and where two names differ only in case, emplace keeps the one the
    // directory yields first.
    std::map<std::string, fs::path> out;
    std::error_code ec;
    // An empty path gives no files. So does a folder that cannot be opened: ec takes the error and
    // the loop has nothing to walk.
    if (dir.empty()) return out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && is_dos_name(name)) out.emplace(kit_upper(name), e.path());
    }
    return out;
}

std::string where(int diskette, const std::string& path) { return "DISK" + std::to_string(diskette) + " " + path; }

// The signature over the list; "" when it verifies, else the fault.
std::string signature_fault(const fs::path& sig_path, const std::string& list_text,
                            const std::vector<MinisignPublicKey>& keys, std::string* signer) {
    std::string text, why;
    // The caller passes an empty path when diskette 1 holds no SIGNED.SIG, so a missing file and
    // an unreadable one end in the same fault.
    if (sig_path.empty() || !read_input_file(sig_path.string(), MINISIGN_FILE_LIMIT, &text, &why))
        return "DISK1: SIGNED.SIG is missing or cannot be read: the kit is not signed";
    MinisignSignature sig;
    if (!minisign_read_signature(text, &sig, &why)) return "DISK1 SIGNED.SIG: no minisign signature: " + why;
    for (const MinisignPublicKey& key : keys) {
        // The first key with the signature's id decides, since each case below returns. The return
        // after the loop is reached only when no key has that id.
        if (key.id != sig.id) continue;
        switch (minisign_check(sig, key, list_text)) {
        // signer is set in this case alone, so check_signed_list can take a non-empty signer to
        // mean that the signature verified.
        case MinisignCheck::valid: *signer = minisign_key_id_text(key.id); return "";
        case MinisignCheck::bad_comment: return "DISK1 SIGNED.SIG: its trusted comment is not the one signed";
        case MinisignCheck::unchecked: {
            std::string missing;
            // Called for the text it leaves in missing; the check has already said that it could
            // not be made.
            crypto_library_ready(&missing);
            return "DISK1 SIGNED.SIG: cannot be checked: " + missing;
        }
        default: return "DISK1 SIGNED.SIG: does not verify over SIGNED.LST";
        }
    }
    return "DISK1 SIGNED.SIG: signed by key " + minisign_key_id_text(sig.id) + ", which is not trusted";
}

std::string digest_text(const std::string& data) {
    Sha256Digest d{};
    // A digest that cannot be computed gives "", which equals no hex digest from the list, so
    // check_files reports the file instead of passing it.
    if (!digest_of(DigestKind::sha256, data.data(), data.size(), d.data())) return "";
    return sha256_hex(d);
}

// Each present file against the list, and each listed file present.
void check_files(const std::vector<ListedDiskette>& disks, const std::string& dist, const SignedList& list,
                 std::vector<std::string>* faults) {
    // The diskette number is part of the key. A file listed for diskette 1 but lying on diskette 2
    // gives two faults: not named where it lies, and missing where the list puts it.
    std::map<std::pair<int, std::string>, const SignedListFile*> listed;
    for (const SignedListFile& f : list.files) listed[{f.diskette, kit_upper(f.path)}] = &f;
    // Drops the closing backslash: "\DIST\" becomes "\DIST" and "\" becomes "". With the backslash
    // added below, A.001 is then "\DIST\A.001", or "\A.001" in the root, the form listed_files
    // gives the paths.
    std::string dist_dos = dist.size() > 1 ? dist.substr(0, dist.size() - 1) : "";
    std::set<std::pair<int, std::string>> present;
    for (const ListedDiskette& d : disks) {
        std::vector<std::pair<std::string, fs::path>> places = {{"", d.root}};
        // When the distribution directory is the root itself, a second place would read the same
        // folder again and repeat its faults.
        if (!dist_dos.empty()) places.push_back({dist_dos, d.dist});
        for (const auto& [dos, host] : places)
            for (const auto& [name, path] : dos_files(host)) {
                std::string p = kit_upper(dos) + "\\" + name;
                // The list cannot hold its own digest, and the signature is made over the finished
                // list, so neither is named in it. The exception holds only in diskette 1's
                // distribution directory; the same names elsewhere are checked like other files.
                if (d.number == 1 && dos == dist_dos && (name == SIGNED_LIST_NAME || name == SIGNED_SIGNATURE_NAME))
                    continue;
                // Noted before any comparison, so a file that is unreadable or differs is not
                // reported as missing too.
                present.insert({d.number, p});
                auto it = listed.find({d.number, p});
                if (it == listed.end()) {
                    faults->push_back(where(d.number, p) + ": not named in SIGNED.LST");
                    continue;
                }
                std::string data, why;
                // The size is compared first, so a truncated file is reported by its byte counts
                // without being hashed.
                if (!read_input_file(path.string(), UINT64_MAX, &data, &why)) {
                    faults->push_back(where(d.number, p) + ": " + why);
                } else if (data.size() != it->second->size) {
                    faults->push_back(where(d.number, p) + ": differs from SIGNED.LST (" + std::to_string(data.size()) +
                                      " bytes, the list says " + std::to_string(it->second->size) + ")");
                } else if (digest_text(data) != sha256_hex(it->second->sha256)) {
                    faults->push_back(where(d.number, p) + ": differs from SIGNED.LST (its SHA-256 is " +
                                      digest_text(data) + ")");
                }
            }
    }
    for (const SignedListFile& f : list.files)
        if (!present.count({f.diskette, kit_upper(f.path)}))
            faults->push_back(where(f.diskette, cp866_to_utf8(f.path)) + ": named in SIGNED.LST but missing");
}

}  // namespace

void check_signed_list(const std::vector<ListedDiskette>& disks, const std::string& dist,
                       const std::vector<MinisignPublicKey>* keys, std::vector<std::string>* faults,
                       std::string* summary) {
    // Cleared first, so that every early return leaves the summary empty.
    summary->clear();
    if (disks.empty()) return;
    std::map<std::string, fs::path> first = dos_files(disks.front().dist);
    auto list_at = first.find(SIGNED_LIST_NAME);
    if (list_at == first.end()) {
        // Without keys a kit that has no list passes silently; with keys the caller expects a
        // signed kit, and the absence is a fault.
        if (keys) faults->push_back("DISK1: SIGNED.LST is missing: the kit is not signed");
        return;
    }
    std::string text, why;
    if (!read_input_file(list_at->second.string(), SIGNED_LIST_LIMIT, &text, &why)) {
        faults->push_back("DISK1 SIGNED.LST: " + why);
        return;
    }
    std::string signer;
    if (keys) {
        auto sig_at = first.find(SIGNED_SIGNATURE_NAME);
        std::string fault = signature_fault(sig_at == first.end() ? fs::path() : sig_at->second, text, *keys, &signer);
        // A signature fault does not end the check: the files are still compared, so one run names
        // both kinds of fault. The summary then leaves out the signer.
        if (!fault.empty()) faults->push_back(fault);
    }
    SignedList list;
    if (!signed_list_read(text, &list, &why)) {
        faults->push_back("DISK1 SIGNED.LST: " + why);
        return;
    }
    check_files(disks, dist, list, faults);
    *summary = "SIGNED.LST of release " + cp866_to_utf8(list.release) + " (" + std::to_string(list.files.size()) +
               " files)" + (signer.empty() ? "" : " signed by key " + signer);
}

int print_signed_list(const std::string& path) {
    std::string text, why;
    // Prints what the list says; neither its signature nor the files it names are looked at.
    if (!read_input_file(path, SIGNED_LIST_LIMIT, &text, &why)) return tool_fail(path + ": " + why);
    SignedList list;
    if (!signed_list_read(text, &list, &why)) return tool_fail(path + ": " + why);
    std::printf("release %s, %zu files\n", cp866_to_utf8(list.release).c_str(), list.files.size());
    for (const SignedListFile& f : list.files)
        std::printf("DISK%d %s %llu %s\n", f.diskette, cp866_to_utf8(f.path).c_str(),
                    static_cast<unsigned long long>(f.size), sha256_hex(f.sha256).c_str());
    return 0;
}
