// The signing half of mkkit.
#include "tools/kit_signing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/crypto_library.h"
#include "host/tty_password.h"
#include "kit/signed_list.h"
#include "text/cp866.h"
#include "tools/host_file.h"
#include "tools/manifest.h"

namespace fs = std::filesystem;

namespace {

// Unlocks the key that signs a kit, works out ahead how large the list and its signature will be,
// and writes both over the finished files. The size functions need no digests, so they can run
// before the kit's files exist. write_signed_files runs last: it hashes what is on disk, builds
// the list's text, signs that text and writes the two. The sizes counted ahead match those written
// only if both halves are given the same release, paths, file sizes and trusted comment.
std::string dos_dir(const std::vector<std::string>& parts) {
    // {"DISTR"} gives "\DISTR" and an empty vector gives "". There is no backslash at the end,
    // because the caller adds one before the file name; a file in the root thus becomes "\NAME".
    std::string s;
    for (const std::string& p : parts) s += "\\" + p;
    return s;
}

// The DOS names of the regular files of a host folder, with their paths.
std::vector<std::pair<std::string, fs::path>> dos_files(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::path>> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        // is_regular_file() follows links, so a link to a plain file would pass without the second
        // test.
        if (e.is_regular_file() && !e.is_symlink() && is_dos_name(name)) out.push_back({kit_upper(name), e.path()});
    }
    // A directory is read in no fixed order; sorting makes the same files give the same list.
    std::sort(out.begin(), out.end());
    return out;
}

bool file_digest(const fs::path& p, Sha256Digest* out, std::uint64_t* size, std::string* error) {
    std::string data;
    if (!read_input_file(p.string(), UINT64_MAX, &data, error)) return false;
    *size = data.size();
    // The library is asked what is wrong with it only after a digest has failed, for the message.
    if (digest_of(DigestKind::sha256, data.data(), data.size(), out->data())) return true;
    std::string missing;
    crypto_library_ready(&missing);
    *error = p.string() + ": no SHA-256 (" + missing + ")";
    return false;
}

}  // namespace

int load_signing_key(const std::string& path, const std::string& password_file, MinisignSigningKey* out,
                     std::string* error) {
    std::string text, why;
    if (!read_input_file(path, MINISIGN_FILE_LIMIT, &text, &why)) {
        *error = path + ": " + why;
        return -1;
    }
    MinisignSecretKey key;
    if (!minisign_read_secret_key(text, &key, &why)) {
        *error = path + ": no minisign secret key: " + why;
        return -1;
    }
    std::string password;
    // A key without a password takes neither branch and is unlocked with the empty string.
    if (key.encrypted && !password_file.empty()) {
        if (!read_input_file(password_file, 4096, &password, &why)) {
            *error = password_file + ": " + why;
            return -1;
        }
        // Without a newline find() gives npos and the whole text stays. "secret\r\nmore" is cut to
        // "secret\r", then the carriage return goes too; blanks are kept as part of the password.
        password = password.substr(0, password.find('\n'));
        if (!password.empty() && password.back() == '\r') password.pop_back();
    } else if (key.encrypted && host_read_password("Password of " + path + ": ", &password, &why) != 0) {
        *error = path + ": " + why + " (or give --sign-password-file)";
        return -1;
    }
    if (!minisign_unlock_secret_key(key, password, out, &why)) {
        *error = path + ": " + why;
        return -1;
    }
    return 0;
}

// Title "Stock", product "STK" and release "5.5" give "product Stock (STK), release 5.5"; without
// a title it is "product STK, release 5.5".
std::string kit_trusted_comment(const std::string& title, const std::string& product, const std::string& release) {
    std::string named = title.empty() ? product : cp866_to_utf8(title) + " (" + cp866_to_utf8(product) + ")";
    return "product " + named + ", release " + cp866_to_utf8(release);
}

std::uint64_t signed_list_size(const std::string& release, const std::vector<SignedKitFile>& files) {
    std::uint64_t size = signed_list_head_size(release);
    for (const SignedKitFile& f : files) size += signed_list_line_size(f.diskette, f.path, f.size);
    return size;
}

std::uint64_t signature_file_size(const std::string& trusted_comment) {
    return minisign_signature_size(trusted_comment);
}

int write_signed_files(const std::string& folder, const std::vector<std::string>& dist_parts, const KitSigner& signer,
                       std::uint64_t* list_size, std::uint64_t* signature_size, std::string* error) {
    SignedList list;
    list.release = signer.release;
    const std::string dist = dos_dir(dist_parts);
    fs::path first_dist;
    // Diskettes are counted up until a folder is missing, so the numbers must run without a gap:
    // after DISK1 and DISK2, a DISK4 would not be reached.
    for (int n = 1;; ++n) {
        fs::path root = fs::path(folder) / ("DISK" + std::to_string(n));
        if (!fs::is_directory(root)) break;
        fs::path at = root;
        for (const std::string& p : dist_parts) at /= p;
        if (n == 1) first_dist = at;
        // With no distribution parts the root is the distribution directory; adding it again would
        // list its files twice.
        std::vector<std::pair<std::string, fs::path>> places = {{"", root}};
        if (!dist_parts.empty()) places.push_back({dist, at});
        for (const auto& [dos, host] : places)
            for (const auto& [name, path] : dos_files(host)) {
                // Neither file can be in the list: the list cannot hold its own digest, and the
                // signature is made from the list. Files of these names in other places are listed
                // like the rest.
                if (n == 1 && dos == dist && (name == SIGNED_LIST_NAME || name == SIGNED_SIGNATURE_NAME)) continue;
                SignedListFile f;
                f.diskette = n;
                f.path = dos + "\\" + name;
                if (!file_digest(path, &f.sha256, &f.size, error)) return -1;
                list.files.push_back(f);
            }
    }
    std::string text = signed_list_text(list);
    // The signature covers exactly these bytes, so the same string is written below, in binary
    // mode, with no line end changed.
    std::string signature = minisign_sign(signer.key, text, signer.trusted_comment);
    if (signature.empty()) {
        std::string missing;
        crypto_library_ready(&missing);
        *error = "the kit cannot be signed: " + (missing.empty() ? std::string("Ed25519 failed") : missing);
        return -1;
    }
    for (const auto& [name, bytes] : {std::pair{SIGNED_LIST_NAME, &text}, {SIGNED_SIGNATURE_NAME, &signature}}) {
        fs::path target = first_dist / name;
        std::ofstream out(target, std::ios::binary);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        // Closing flushes the buffer, so a full disk shows in the test that follows.
        out.close();
        if (!out) {
            *error = target.string() + ": cannot be written";
            return -1;
        }
    }
    *list_size = text.size();
    *signature_size = signature.size();
    return 0;
}
