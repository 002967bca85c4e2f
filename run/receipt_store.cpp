// The host's copies of receipts (receipt_store.h): their names, the look
// that tells a drive's receipt confirmed or not, and the steps of a run
// that writes or removes one. The files themselves are
// host/state_files.h's.
#include "run/receipt_store.h"

#include <cstdio>

#include "host/crypto_library.h"
#include "host/state_files.h"
#include "run/receipt.h"

namespace {

constexpr const char* kFolder = "receipts";
constexpr const char* kNext = ".next";
// A name longer than this is the SHA-256 of the path instead.
constexpr std::size_t kLongest = 200;

bool kept_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

// Every byte that is not kept becomes a %XX of two upper-case hex digits, so "/srv/A B" gives
// "%2Fsrv%2FA%20B". As '%' is itself escaped, two different paths cannot meet in one escaped name.
std::string receipt_store_name(const std::string& host_path) {
    std::string name;
    for (unsigned char c : host_path) {
        if (kept_byte(c)) {
            name += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    // The escaped length counts, not the path's: 70 slashes alone make 210 characters and pass the
    // limit.
    if (name.size() <= kLongest) return name;
    unsigned char digest[sha256_size] = {};
    digest_of(DigestKind::sha256, host_path.data(), host_path.size(), digest);
    return "sha256-" + receipt_hex(digest, sha256_size);
}

ReceiptTrust receipt_store_check(const std::string& host_path, const std::string& drive_text, std::string* error) {
    std::string name = receipt_store_name(host_path);
    bool any = false;
    // Both copies are compared, as a run killed between its commit and receipt_store_settle leaves
    // the drive's text equal to the ".next" one. A failed read ends the look at once; a result of
    // 1 is passed over, so no_copy comes out only when both names gave 1.
    for (const std::string& n : {name, name + kNext}) {
        std::string copy;
        int got = host_state_file_read(kFolder, n, kReceiptLimit, &copy, error);
        if (got < 0) return ReceiptTrust::unreadable;
        if (got == 1) continue;
        any = true;
        if (copy == drive_text) return ReceiptTrust::confirmed;
    }
    return any ? ReceiptTrust::differs : ReceiptTrust::no_copy;
}

int receipt_store_stage(const std::string& host_path, const std::string& text, std::string* error) {
    return host_state_file_write(kFolder, receipt_store_name(host_path) + kNext, text, error);
}

int receipt_store_settle(const std::string& host_path, std::string* error) {
    std::string name = receipt_store_name(host_path);
    return host_state_file_rename(kFolder, name + kNext, name, error) < 0 ? -1 : 0;
}

int receipt_store_unstage(const std::string& host_path, std::string* error) {
    return host_state_file_remove(kFolder, receipt_store_name(host_path) + kNext, error);
}

int receipt_store_drop(const std::string& host_path, std::string* error) {
    std::string name = receipt_store_name(host_path);
    // The staged copy goes first: when its removal fails, the settled one is still in place and
    // the drop can be tried again.
    if (host_state_file_remove(kFolder, name + kNext, error) != 0) return -1;
    return host_state_file_remove(kFolder, name, error);
}
