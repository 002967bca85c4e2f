// libFuzzer harness of the signed kit's files as the installer reads them
// off a diskette or a share: any bytes through minisign's three readers
// (public key, signature, secret key) and the reader of SIGNED.LST. A
// refusal says why in a line of its own; a public key read is written
// back to the same key; a list read is the one form its writer gives, so
// one list has one meaning; a signature read is checked against a fixed
// key without a verdict of valid. Any crash, sanitizer report or broken
// invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/minisign.h"
#include "kit/signed_list.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_reason(const std::string& why) {
    check(!why.empty() && why.size() < 300);
    for (char c : why) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;

    MinisignPublicKey key;
    if (minisign_read_public_key(text, &key, &why)) {
        MinisignPublicKey again;
        check(minisign_read_public_key(minisign_public_key_text(key), &again, &why));
        check(again.id == key.id && again.key == key.key);
    } else {
        check_reason(why);
    }

    MinisignSignature sig;
    why.clear();
    if (minisign_read_signature(text, &sig, &why)) {
        for (char c : sig.trusted_comment) check(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
        // A key that signed none of them (RFC 8032's first): no signature
        // read here verifies by it.
        static const unsigned char rfc[32] = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                              0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                              0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
        MinisignPublicKey other;
        other.id = sig.id;
        for (int i = 0; i < 32; ++i) other.key[static_cast<std::size_t>(i)] = rfc[i];
        check(minisign_check(sig, other, text) != MinisignCheck::valid);
    } else {
        check_reason(why);
    }

    MinisignSecretKey secret;
    why.clear();
    if (!minisign_read_secret_key(text, &secret, &why)) check_reason(why);

    SignedList list;
    why.clear();
    if (signed_list_read(text, &list, &why)) {
        check(signed_list_text(list) == text);
        for (const SignedListFile& f : list.files) check(f.diskette >= 1 && !f.path.empty() && f.path[0] == '\\');
    } else {
        check_reason(why);
    }
    return 0;
}
