// The crypto table against the published vectors of each algorithm (FIPS
// 180-2 and RFC 7693, RFC 4231, RFC 8032, RFC 7914), data in pieces giving
// the digest of the whole, and a library that cannot be loaded failing
// every routine with a reason instead of crashing.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/crypto_library.h"
#include "host/host_calls.h"

namespace {

// Two lower-case digits a byte, high half first, so 0xE3 gives "e3". The vectors below are spelled
// the same way, which lets a plain string comparison do.
std::string hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Reads two digits at a time. An empty text gives an empty vector, a last odd digit is dropped by
// the i + 1 bound, and std::stoi throws on a pair that does not begin with a hex digit.
std::vector<unsigned char> bytes(const std::string& hex_text) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex_text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex_text.substr(i, 2), nullptr, 16)));
    return out;
}

// The buffer has room for the longer of the two digests, and digest_size says how much of it to
// show. It starts as zeros, so a failed digest_of still leaves defined bytes to print.
std::string digest_hex(DigestKind kind, const std::string& data) {
    unsigned char out[blake2b512_size] = {};
    EXPECT_TRUE(digest_of(kind, data.data(), data.size(), out));
    return hex(out, digest_size(kind));
}

TEST(CryptoLibrary, DigestsMatchTheirPublishedVectors) {
    // Stops here if the library is absent, instead of reporting a mismatch for each vector.
    ASSERT_TRUE(crypto_library_ready());
    struct Case {
        DigestKind kind;
        std::string data;
        const char* digest;
    } cases[] = {
        {DigestKind::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DigestKind::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestKind::sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {DigestKind::sha256, std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {DigestKind::blake2b512, "",
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
         "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
        {DigestKind::blake2b512, "abc",
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
         "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
    };
    // The message gives the size and not the data, as one of the inputs is a million characters
    // long.
    for (const Case& c : cases) EXPECT_EQ(digest_hex(c.kind, c.data), c.digest) << c.data.size() << " bytes";
}

TEST(CryptoLibrary, DataInPiecesGivesTheDigestOfTheWhole) {
    std::string data;
    // The values run 0, 131, 11, 142 and so on, and repeat only after 251 bytes. As 251 shares no
    // factor with 64, neighbouring 64-byte blocks differ, and a block lost, doubled or swapped
    // changes the digest.
    for (int i = 0; i < 70000; ++i) data += static_cast<char>(i * 131 % 251);
    for (DigestKind kind : {DigestKind::sha256, DigestKind::blake2b512}) {
        std::string whole = digest_hex(kind, data);
        // 63 and 64 lie just below and on SHA-256's block of 64 bytes, 1 fills a block byte by
        // byte, and 4099 spans many blocks without ending on a boundary.
        for (std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(4099)}) {
            Digest d;
            ASSERT_TRUE(digest_begin(&d, kind));
            // std::min shortens the last piece: with 4099, seventeen full pieces cover 69683 bytes
            // and the last one has 317.
            for (std::size_t at = 0; at < data.size(); at += piece)
                ASSERT_TRUE(digest_add(&d, data.data() + at, std::min(piece, data.size() - at)));
            unsigned char out[blake2b512_size];
            ASSERT_TRUE(digest_end(&d, out));
            EXPECT_EQ(hex(out, digest_size(kind)), whole) << "pieces of " << piece;
            EXPECT_FALSE(digest_add(&d, "x", 1)) << "an ended digest takes nothing more";
        }
    }
}

// Each vector goes through the three ways to a MAC: the single call, begin/add/end, and one key
// set-up used for several messages. All have to agree with the published value.
TEST(CryptoLibrary, HmacSha256MatchesTheVectorsOfRfc4231) {
    struct Case {
        std::vector<unsigned char> key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::vector<unsigned char>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than SHA-256's block is hashed first.
        {std::vector<unsigned char>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        unsigned char out[sha256_size];
        ASSERT_TRUE(hmac_sha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out));
        EXPECT_EQ(hex(out, sha256_size), c.mac) << c.data;

        // The same Hmac serves twice: hmac_end finishes the first run, and hmac_begin then sets it
        // up afresh for the repeated messages.
        Hmac h;
        ASSERT_TRUE(hmac_begin(&h, c.key.data(), c.key.size()));
        for (char ch : c.data) ASSERT_TRUE(hmac_add(&h, &ch, 1));
        ASSERT_TRUE(hmac_end(&h, out));
        EXPECT_EQ(hex(out, sha256_size), c.mac) << c.data << ", a byte at a time";

        // One key set up, many messages: each MAC as if on its own.
        ASSERT_TRUE(hmac_begin(&h, c.key.data(), c.key.size()));
        // Another message goes between the rounds, so a round that kept state from the message
        // before it would miss the vector in rounds 1 and 2.
        for (int again = 0; again < 3; ++again) {
            ASSERT_TRUE(hmac_again(&h, c.data.data(), c.data.size(), out));
            EXPECT_EQ(hex(out, sha256_size), c.mac) << c.data << ", again " << again;
            ASSERT_TRUE(hmac_again(&h, "other", 5, out));
            EXPECT_NE(hex(out, sha256_size), c.mac);
        }
        // The hmac_again rounds are not closed by hmac_end, so the key set-up is given up here.
        hmac_drop(&h);
    }
}

// Ed25519 signatures are deterministic: the same seed and message give the same 64 bytes, so a
// signature can be compared with a fixed text and not merely verified.
TEST(CryptoLibrary, Ed25519MatchesTheVectorsOfRfc8032AndRefusesAnyChange) {
    struct Case {
        const char* seed;
        const char* public_key;
        const char* message;
        const char* signature;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
         "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const Case& c : cases) {
        // The first message is empty, so its data() may be a null pointer with size 0, and signing
        // and verifying have to accept that.
        std::vector<unsigned char> seed = bytes(c.seed), message = bytes(c.message);
        unsigned char pub[ed25519_public_size], sig[ed25519_signature_size];
        ASSERT_TRUE(ed25519_public_from_seed(seed.data(), pub));
        EXPECT_EQ(hex(pub, sizeof pub), c.public_key);
        ASSERT_TRUE(ed25519_sign(seed.data(), message.data(), message.size(), sig));
        EXPECT_EQ(hex(sig, sizeof sig), c.signature);
        EXPECT_EQ(ed25519_verify(pub, message.data(), message.size(), sig), SignatureCheck::valid);

        std::vector<unsigned char> longer = message;
        // One zero byte more, so 72 becomes 72 00: the length of the message counts, even where
        // the added byte is zero.
        longer.push_back(0);
        EXPECT_EQ(ed25519_verify(pub, longer.data(), longer.size(), sig), SignatureCheck::invalid);
        // A signature is two halves of 32 bytes. Bytes 0 and 31 are the ends of the first half and
        // 63 is the last byte of the second, so a change in either half has to be noticed.
        for (std::size_t at : {std::size_t(0), std::size_t(31), std::size_t(63)}) {
            unsigned char bad[ed25519_signature_size];
            std::copy(sig, sig + sizeof sig, bad);
            bad[at] ^= 1;
            EXPECT_EQ(ed25519_verify(pub, message.data(), message.size(), bad), SignatureCheck::invalid) << at;
        }
        unsigned char other[ed25519_public_size];
        std::copy(pub, pub + sizeof pub, other);
        other[0] ^= 1;
        // A changed key may no longer decode to a point on the curve, so any answer except valid
        // is accepted here.
        EXPECT_NE(ed25519_verify(other, message.data(), message.size(), sig), SignatureCheck::valid);
    }
}

TEST(CryptoLibrary, ScryptMatchesTheVectorsOfRfc7914WithinItsMemoryLimit) {
    struct Case {
        std::string password, salt;
        // The cost is given as a power of two: 4 means N = 16 and 10 means N = 1024.
        unsigned n_log2;
        std::uint32_t r, p;
        const char* key;
    } cases[] = {
        {"", "", 4, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
         "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 10, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
         "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
    };
    for (const Case& c : cases) {
        unsigned char out[64];
        ASSERT_TRUE(scrypt_derive(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.n_log2, c.r,
                                  c.p, scrypt_memory_limit, out, sizeof out));
        EXPECT_EQ(hex(out, sizeof out), c.key) << c.password;
    }
    // minisign's keys need 1 GiB (N = 2^20, r = 8): within the limit, which
    // refuses what needs more rather than taking it.
    EXPECT_GE(scrypt_memory_limit, (1ull << 30) + (1ull << 30) / 10);
    unsigned char out[32];
    // 128 * r * N is 128 * 8 * 2^20 bytes, which is 1 GiB, twice the 512 MiB allowed here, so the
    // call has to refuse.
    EXPECT_FALSE(scrypt_derive("pw", 2, "salt", 4, 20, 8, 1, 512ull << 20, out, sizeof out));
}

TEST(CryptoLibrary, RandomBytesDiffer) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE(random_bytes(a, sizeof a));
    ASSERT_TRUE(random_bytes(b, sizeof b));
    // Two honest draws of 32 bytes are equal with a chance of 1 in 2^256, so equality means a
    // broken source.
    EXPECT_NE(hex(a, sizeof a), hex(b, sizeof b));
    // Catches a call that reports success but leaves the zeroed buffer as it was.
    EXPECT_NE(hex(a, sizeof a), std::string(64, '0'));
}

// A machine without the library: the loader's refusal is the reason, and
// every routine fails without touching its output.
TEST(CryptoLibrary, WithoutTheLibraryEveryRoutineFailsWithAReason) {
    // Lets go of the library that earlier tests may have loaded, so that the next
    // crypto_library_ready goes through the dlopen set below.
    crypto_library_forget();
    host_calls.dlopen = [](const char*, int) -> void* {
        errno = ENOENT;
        return nullptr;
    };
    host_calls.dlerror = []() -> char* {
        // Static, because the pointer is read after the lambda has returned.
        static char text[] = "libcrypto.so.3: cannot open shared object file: No such file or directory";
        return text;
    };
    std::string why;
    EXPECT_FALSE(crypto_library_ready(&why));
    // The real loader is back before the routines are called. Their failures below therefore come
    // from the remembered refusal: a routine that tried to load again would find the library and
    // succeed.
    host_calls_restore();
    EXPECT_NE(why.find("libcrypto.so.3 cannot be loaded (libcrypto.so.3: cannot open shared object file"),
              std::string::npos)
        << why;
    EXPECT_NE(why.find("libssl3"), std::string::npos) << why;

    unsigned char out[64] = {}, seed[32] = {}, sig[64] = {};
    Digest d;
    Hmac h;
    EXPECT_FALSE(digest_begin(&d, DigestKind::sha256));
    // The digest_begin above failed, so this Digest was never started, and adding to it has to
    // fail too.
    EXPECT_FALSE(digest_add(&d, "x", 1));
    EXPECT_FALSE(digest_of(DigestKind::blake2b512, "x", 1, out));
    EXPECT_FALSE(hmac_begin(&h, "k", 1));
    EXPECT_FALSE(hmac_sha256("k", 1, "x", 1, out));
    EXPECT_FALSE(ed25519_public_from_seed(seed, out));
    EXPECT_FALSE(ed25519_sign(seed, "x", 1, sig));
    // A signature that could not be checked is told apart from a wrong one.
    EXPECT_EQ(ed25519_verify(seed, "x", 1, sig), SignatureCheck::unchecked);
    // N is only 16 here, far below the memory limit, so the missing library is the reason for the
    // failure.
    EXPECT_FALSE(scrypt_derive("p", 1, "s", 1, 4, 1, 1, scrypt_memory_limit, out, 32));
    EXPECT_FALSE(random_bytes(out, sizeof out));
    // out was handed to several routines in turn. 128 zero digits for its 64 bytes show that none
    // of them wrote to it.
    EXPECT_EQ(hex(out, sizeof out), std::string(128, '0'));

    // Clears the remembered refusal as well. Without this, tests that run later in the same
    // process would find no library.
    crypto_library_forget();
    EXPECT_TRUE(crypto_library_ready()) << "found again once it is there";
}

}  // namespace
