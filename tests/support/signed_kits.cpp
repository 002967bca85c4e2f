// Test support: signed kits by the minisign tool.
#include "tests/support/signed_kits.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "host/crypto_library.h"
#include "kit/signed_list.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMinisign = "/usr/bin/minisign";

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The regular files of a folder, by name.
std::vector<std::string> files_of(const fs::path& dir) {
    // With the error code given, a folder that cannot be opened yields an empty list instead of an
    // exception. is_regular_file follows links, so links are ruled out separately. Sorting makes
    // the list independent of the order the host returns entries in.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && !e.is_symlink()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool minisign_key_pair(const std::string& dir, const std::string& name, MinisignKeys* out, std::string* why) {
    out->pub = dir + "/" + name + ".pub";
    out->key = dir + "/" + name + ".key";
    // -f replaces key files left from an earlier call. The paths in `out` are set even when the
    // tool fails; `why` is written only then.
    ProgramResult r = run_program(kMinisign, {"-G", "-W", "-f", "-p", out->pub, "-s", out->key});
    if (r.status != 0) *why = "minisign -G: " + r.err;
    return r.status == 0;
}

std::string signed_list_of(const std::string& kit_dir, const std::string& dist, const std::string& release) {
    SignedList list;
    list.release = release;
    // Diskettes must be numbered without a gap: the first missing DISKn ends the list.
    for (int n = 1; fs::is_directory(kit_dir + "/DISK" + std::to_string(n)); ++n) {
        std::string disk = kit_dir + "/DISK" + std::to_string(n);
        std::vector<std::string> dirs = {""};
        if (!dist.empty()) dirs.push_back(dist);
        for (const std::string& d : dirs) {
            for (const std::string& name : files_of(disk + (d.empty() ? "" : "/" + d))) {
                // The list holds DOS paths in upper case, while the file is read below by its host
                // name: dist/a.txt with `dist` "dist" is listed as \DIST\A.TXT.
                std::string path = (d.empty() ? "" : "\\" + upper(d)) + "\\" + upper(name);
                std::string dist_path = (dist.empty() ? "" : "\\" + upper(dist));
                // The list cannot hold its own digest, and leaving both files out gives the same
                // list when a kit is signed again. Only diskette 1's distribution directory is
                // exempt; the same names elsewhere are listed.
                if (n == 1 && (path == dist_path + "\\SIGNED.LST" || path == dist_path + "\\SIGNED.SIG")) continue;
                std::string data = read_host_file(disk + (d.empty() ? "" : "/" + d) + "/" + name);
                SignedListFile f;
                f.diskette = n;
                f.path = path;
                f.size = data.size();
                digest_of(DigestKind::sha256, data.data(), data.size(), f.sha256.data());
                list.files.push_back(f);
            }
        }
    }
    return signed_list_text(list);
}

bool sign_with_minisign(const std::string& kit_dir, const std::string& dist, const std::string& list,
                        const MinisignKeys& keys, const std::string& comment, std::string* why) {
    std::string at = kit_dir + "/DISK1" + (dist.empty() ? "" : "/" + dist);
    // The list has to be on disk first, since minisign signs the file and not the string.
    write_host_file(at + "/SIGNED.LST", list);
    ProgramResult r = run_program(kMinisign, {"-S", "-s", keys.key, "-m", at + "/SIGNED.LST", "-x",
                                              at + "/SIGNED.SIG", "-t", comment});
    if (r.status != 0) *why = "minisign -S: " + r.err + r.out;
    return r.status == 0;
}

// The list is computed before sign_with_minisign writes anything into the kit, so the payload must
// be complete by then: a file changed later no longer matches its digest.
bool sign_kit(const std::string& kit_dir, const MinisignKeys& keys, std::string* why, const std::string& dist) {
    return sign_with_minisign(kit_dir, dist, signed_list_of(kit_dir, dist, "1"), keys, "kit of the tests, release 1",
                              why);
}
