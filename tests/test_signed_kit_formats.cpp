// The formats of a signed kit as its readers take them: keys and
// signatures the minisign tool made (prehashed ED and legacy Ed, a key
// without a password) verify, and any change to them does not; a reader
// refuses whatever is not its one form, with a reason; SIGNED.LST reads
// back to the text it was written as; base64 is taken strictly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/crypto_library.h"
#include "kit/minisign.h"
#include "kit/signed_list.h"
#include "text/base64.h"

namespace {

// Made by minisign 0.11: `minisign -G -W`, then `minisign -S` (prehashed)
// and `minisign -S -l` (legacy) of the file "hello\n".
const char* const kPublicKey =
    "untrusted comment: minisign public key ACD3200241944E39\n"
    "RWQ5TpRBAiDTrAET60U5je8jVAlP2JiJifHQya5B1Sg0I0uabB4ngE/E\n";
// The secret half that belongs to `kPublicKey`; the signing test checks that unlocking it gives
// the same key and id.
const char* const kSecretKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAOU6UQQIg06xAfH0zTEFj/nH3TE5qGVkYmKxNR"
    "J4NVpdGuiDR6JBvjAET60U5je8jVAlP2JiJifHQya5B1Sg0I0uabB4ngE/EAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
const char* const kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUQ5TpRBAiDTrJkAt/F+VAvpy8Lz+xfmSFZOuI1ftyH1DamlyRmFtKN9HeUlYCJjGdujds4SXxVTBmDXfCJKkylIDTB8utkMOgE=\n"
    "trusted comment: product ZELVO release 1\n"
    "SNsKlm6jnDqj6GzERbWkg39qczEC1qrfy4fefZ0l1aOsssP1xLP2ka48bDgJXRyb//wYJfjVQg1LRpWcfP/FCQ==\n";
const char* const kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWQ5TpRBAiDTrG2giFq7u7FqTIRReC+nOSdPcqOheHLVWD7Y1AyDVeMirQ95Dw79eJSQS42lFbb5AuWEjw2ZfXTgN3YB9V2kOAE=\n"
    "trusted comment: timestamp:1798993626\tfile:m\n"
    "BnokiqJzS8Iw7hKyIglXVsmzeuK8X6vGdqgAw/OTKRQY9H7DE6KDuF4lPCBoBnekOUgSadGMc0S6xN4zqVHHDA==\n";

// A failed read is reported but does not stop the test; the caller then goes on with whatever the
// key holds.
MinisignPublicKey public_key() {
    MinisignPublicKey k;
    std::string why;
    EXPECT_TRUE(minisign_read_public_key(kPublicKey, &k, &why)) << why;
    return k;
}

// A signature that cannot even be read gives `unchecked`, so a format failure is not mistaken for
// a signature that does not fit its data.
MinisignCheck check_text(const std::string& signature, const std::string& data) {
    MinisignSignature sig;
    std::string why;
    if (!minisign_read_signature(signature, &sig, &why)) return MinisignCheck::unchecked;
    return minisign_check(sig, public_key(), data);
}

TEST(MinisignFiles, TheToolsSignaturesVerifyAndAnyChangeDoesNot) {
    // The library must be ready before any signature is checked, so the test stops here if it is
    // not.
    ASSERT_TRUE(crypto_library_ready());
    // The id is printed from its last byte to its first: the bytes 01 b2 ... 30 02 at the end of
    // this test appear as 0230...B201.
    EXPECT_EQ(minisign_key_id_text(public_key().id), "ACD3200241944E39");
    for (const char* sig : {kPrehashed, kLegacy}) {
        EXPECT_EQ(check_text(sig, "hello\n"), MinisignCheck::valid);
        EXPECT_EQ(check_text(sig, "hello!"), MinisignCheck::bad_signature);
        // CR LF line ends, as a copy through DOS leaves them, read the same.
        std::string crlf;
        for (const char* p = sig; *p; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
        EXPECT_EQ(check_text(crlf, "hello\n"), MinisignCheck::valid);
    }
    std::string comment = kPrehashed;
    // The trusted comment has a signature of its own. The one over the data still holds after this
    // change, so the result is `bad_comment` and not `bad_signature`.
    comment.replace(comment.find("release 1"), 9, "release 2");
    EXPECT_EQ(check_text(comment, "hello\n"), MinisignCheck::bad_comment);

    MinisignSignature sig;
    std::string why;
    ASSERT_TRUE(minisign_read_signature(kPrehashed, &sig, &why));
    MinisignPublicKey other = public_key();
    // Only the id is changed, the key bytes still fit. The id is compared first, so the answer is
    // `other_key` although the signature itself would verify.
    other.id[0] ^= 1;
    EXPECT_EQ(minisign_check(sig, other, "hello\n"), MinisignCheck::other_key);
    // The id printed with all its 16 digits, leading zeros included.
    EXPECT_EQ(minisign_key_id_text({0x01, 0xb2, 0xce, 0xaa, 0x6a, 0xb8, 0x30, 0x02}), "0230B86AAACEB201");
}

TEST(MinisignFiles, AKeyWithoutAPasswordSignsWhatTheToolVerifiesAndADamagedOneIsRefused) {
    MinisignSecretKey secret;
    std::string why;
    ASSERT_TRUE(minisign_read_secret_key(kSecretKey, &secret, &why)) << why;
    EXPECT_FALSE(secret.encrypted);
    MinisignSigningKey key;
    // A key that is not encrypted is unlocked with an empty password; the step is still needed to
    // get a signing key from the stored form.
    ASSERT_TRUE(minisign_unlock_secret_key(secret, "", &key, &why)) << why;
    EXPECT_EQ(key.public_key.key, public_key().key);
    EXPECT_EQ(key.public_key.id, public_key().id);
    std::string signature = minisign_sign(key, "a list\n", "a comment");
    // The size is computed from the comment alone, because the other parts have fixed lengths. It
    // must match the text really written.
    EXPECT_EQ(signature.size(), minisign_signature_size("a comment"));
    EXPECT_EQ(check_text(signature, "a list\n"), MinisignCheck::valid);

    // One byte of the stored public half changed: its seed makes another key.
    MinisignSecretKey damaged = secret;
    damaged.sealed[50] ^= 1;
    EXPECT_FALSE(minisign_unlock_secret_key(damaged, "", &key, &why));
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;

    // minisign's own limits stand for scrypt's N = 2^20, r = 8, p = 1.
    unsigned n_log2 = 0;
    std::uint32_t r = 0, p = 0;
    // The two limits follow from the parameters: 4 * 2^20 * 8 * 1 = 33554432 operations and 128 *
    // 2^20 * 8 = 1073741824 bytes. The function goes the other way, from the limits to N, r and p.
    ASSERT_TRUE(minisign_scrypt_parameters(33554432, 1073741824, &n_log2, &r, &p));
    EXPECT_EQ(n_log2, 20u);
    EXPECT_EQ(r, 8u);
    EXPECT_EQ(p, 1u);
    // A memory limit of 2^40 bytes is refused before any such amount is asked for.
    EXPECT_FALSE(minisign_scrypt_parameters(std::uint64_t(1) << 40, std::uint64_t(1) << 40, &n_log2, &r, &p))
        << "more memory than allowed";
}

TEST(MinisignFiles, WhatIsNoneOfTheFormsIsRefusedWithAReason) {
    std::string good = kPrehashed;
    // Replaces the first occurrence in the good signature, which must contain `from`: `replace`
    // throws if it is not found. The needle `trusted comment: product` is that long because a bare
    // `trusted comment: ` would first match inside `untrusted comment: `.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each text is the good signature with one thing wrong. The literal with the control byte is
    // in two pieces because `\x01` followed directly by 1 would be read as one longer hex number.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"three lines", good.substr(0, good.rfind("trusted comment"))},
        {"no comment prefix", replaced("untrusted comment: ", "comment: ")},
        {"no trusted prefix", replaced("trusted comment: product", "trusted: product")},
        {"a control byte in the comment", replaced("release 1", "release\x01" "1")},
        {"base64 a byte short", replaced("OgE=", "Og==")},
        {"a character outside base64", replaced("RUQ5", "RUQ*")},
        {"another algorithm", replaced("RUQ5", "RVg5")},
        {"a NUL", good + std::string(1, '\0')},
        {"text after the last line", good + "more\n"},
    };
    for (const Case& c : cases) {
        // Signature and reason are new for each case, so a reason left from the case before cannot
        // pass for this one's.
        MinisignSignature sig;
        std::string why;
        EXPECT_FALSE(minisign_read_signature(c.text, &sig, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    MinisignPublicKey key;
    std::string why;
    EXPECT_FALSE(minisign_read_public_key(kPrehashed, &key, &why)) << "a signature is no key";
    // Empty lines after the key are allowed, as the last check shows, so it is the size alone that
    // has this text refused.
    EXPECT_FALSE(minisign_read_public_key(std::string(kPublicKey) + std::string(MINISIGN_FILE_LIMIT, '\n'), &key, &why))
        << "larger than any key file";
    EXPECT_TRUE(minisign_read_public_key(std::string(kPublicKey) + "\n\n", &key, &why)) << "empty lines after it";
}

TEST(SignedListFormat, AListReadsBackToItsTextAndAnythingElseIsRefused) {
    const std::string hash(64, 'a');
    // The release is the rest of the head line and may contain blanks. A file of size 0 is a valid
    // entry.
    const std::string text = "ZELVO-SIGNED-LIST 1 5.5 demo\n1 \\START.EXE 14712528 " + hash +
                             "\n2 \\DISTR\\BASE.DAT 0 " + hash + "\n";
    SignedList list;
    std::string why;
    ASSERT_TRUE(signed_list_read(text, &list, &why)) << why;
    EXPECT_EQ(list.release, "5.5 demo");
    ASSERT_EQ(list.files.size(), 2u);
    EXPECT_EQ(list.files[1].diskette, 2);
    EXPECT_EQ(list.files[1].path, "\\DISTR\\BASE.DAT");
    EXPECT_EQ(signed_list_text(list), text);
    // The size functions must agree with `signed_list_text` to the byte. The digest is not passed
    // to them, since it takes 64 digits in every line.
    std::size_t lines = signed_list_head_size(list.release);
    for (const SignedListFile& f : list.files) lines += signed_list_line_size(f.diskette, f.path, f.size);
    EXPECT_EQ(lines, text.size()) << "mkkit counts the list's room from these";

    // Each text breaks one rule, so that a list has only one accepted spelling. In the last case
    // `\A` and `\a` count as the same file, because names are compared without regard to case.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"another head", "ZELVO-SIGNED-LIST 2 x\n"},
        {"no release", "ZELVO-SIGNED-LIST 1 \n"},
        {"no end of line", text.substr(0, text.size() - 1)},
        {"CR LF", "ZELVO-SIGNED-LIST 1 x\r\n"},
        {"two blanks", "ZELVO-SIGNED-LIST 1 x\n1  \\A 1 " + hash + "\n"},
        {"a leading zero", "ZELVO-SIGNED-LIST 1 x\n01 \\A 1 " + hash + "\n"},
        {"diskette 0", "ZELVO-SIGNED-LIST 1 x\n0 \\A 1 " + hash + "\n"},
        {"upper-case hex", "ZELVO-SIGNED-LIST 1 x\n1 \\A 1 " + std::string(64, 'A') + "\n"},
        {"a short digest", "ZELVO-SIGNED-LIST 1 x\n1 \\A 1 " + hash.substr(1) + "\n"},
        {"no backslash first", "ZELVO-SIGNED-LIST 1 x\n1 A 1 " + hash + "\n"},
        {"a climb", "ZELVO-SIGNED-LIST 1 x\n1 \\..\\A 1 " + hash + "\n"},
        {"a size with a sign", "ZELVO-SIGNED-LIST 1 x\n1 \\A +1 " + hash + "\n"},
        {"one file twice", "ZELVO-SIGNED-LIST 1 x\n1 \\A 1 " + hash + "\n1 \\a 2 " + hash + "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(signed_list_read(c.text, &list, &why)) << c.what;
        // The reason must begin with the line it concerns, also when the head line itself is
        // wrong.
        EXPECT_EQ(why.compare(0, 5, "line "), 0) << c.what << ": " << why;
    }
}

TEST(Base64, OneTextStandsForOneByteString) {
    // Lengths 0 to 3 cover an empty text and each amount of padding. The last string is given its
    // length because it contains a zero byte, which would otherwise end it.
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                     std::string("\xff\x00\x80", 3)}) {
        std::string back;
        ASSERT_TRUE(base64_decode(base64_encode(bytes), &back));
        EXPECT_EQ(back, bytes);
    }
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
    std::string out;
    // `Zm9vYh==` differs from the text of "foob" only in bits that the padding leaves unused; a
    // lenient decoder would return "foob" for both. The others have a wrong length, padding in the
    // wrong place or too much of it, or a line break.
    for (const char* bad : {"Zm9vYg=", "Zm9vYh==", "Zm9=Yg==", "Zm9v\nYg==", "Zm9vY===", "===="})
        EXPECT_FALSE(base64_decode(bad, &out)) << bad;
}

}  // namespace
