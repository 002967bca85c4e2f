// The file formats of minisign, the signing tool a kit's publisher signs
// SIGNED.LST with: a public key, a secret key (plain, or under a password
// through scrypt), and a signature with its trusted comment. Reading them
// takes any bytes (they come off shares and diskettes) and refuses what is
// not one of them; the checks a kit's list needs are signed_kit.h's, the
// algorithms host/crypto_library.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using MinisignKeyId = std::array<unsigned char, 8>;

// The largest key or signature file read: minisign's comments are short.
inline constexpr std::size_t MINISIGN_FILE_LIMIT = 16384;

struct MinisignPublicKey {
    MinisignKeyId id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature is of the data's BLAKE2b-512; "Ed": of the data
    MinisignKeyId id{};
    std::array<unsigned char, 64> signature{};
    std::string untrusted_comment;
    std::string trusted_comment;              // the text after "trusted comment: "
    std::array<unsigned char, 64> global{};   // of the signature and the trusted comment
};

// A secret key as its file holds it; the key itself may be under a
// password until minisign_unlock_secret_key.
struct MinisignSecretKey {
    bool encrypted = false;   // "Sc": scrypt over the password; else plain
    std::array<unsigned char, 32> salt{};
    std::uint64_t opslimit = 0, memlimit = 0;
    // id, seed, public key and checksum: 104 bytes, under the password when encrypted
    std::array<unsigned char, 104> sealed{};
};

// The key id as minisign prints it: 16 upper-case hex digits of the id
// read as a little-endian number.
std::string minisign_key_id_text(const MinisignKeyId& id);

// Each reader: true with *out, or false with *why saying what is wrong
// (English, without the file's name).
bool minisign_read_public_key(const std::string& text, MinisignPublicKey* out, std::string* why);
bool minisign_read_signature(const std::string& text, MinisignSignature* out, std::string* why);
bool minisign_read_secret_key(const std::string& text, MinisignSecretKey* out, std::string* why);

// The public key file of a key, as minisign writes one.
std::string minisign_public_key_text(const MinisignPublicKey& key);

// What checking a signature found.
enum class MinisignCheck {
    valid,
    other_key,       // made with a key of another id than the one given
    bad_signature,   // the data's signature does not verify
    bad_comment,     // the trusted comment's signature does not verify
    unchecked,       // the crypto library is not there (crypto_library_ready says why)
};
MinisignCheck minisign_check(const MinisignSignature& sig, const MinisignPublicKey& key, const std::string& data);

// A secret key ready to sign: its seed and its public key.
struct MinisignSigningKey {
    MinisignPublicKey public_key;
    std::array<unsigned char, 32> seed{};
};

// The scrypt parameters (N as its power of two, r, p) that minisign's
// opslimit and memlimit stand for; false when they would take more memory
// than the crypto library is allowed.
bool minisign_scrypt_parameters(std::uint64_t opslimit, std::uint64_t memlimit, unsigned* n_log2, std::uint32_t* r,
                                std::uint32_t* p);

// Takes the key out of its file, with `password` when it is encrypted
// (ignored otherwise). The key is checked by making its public key from
// the seed and comparing it with the public key stored beside it: a wrong
// password, or a damaged file, fails here rather than signing with a key
// nobody can check.
bool minisign_unlock_secret_key(const MinisignSecretKey& key, const std::string& password, MinisignSigningKey* out,
                                std::string* why);

inline constexpr const char* MINISIGN_SIGNATURE_COMMENT = "signature from minisign secret key";

// The length of the signature file minisign_sign writes with these
// comments: it does not depend on the data or the key.
std::size_t minisign_signature_size(const std::string& trusted_comment,
                                    const std::string& untrusted_comment = MINISIGN_SIGNATURE_COMMENT);

// Signs `data` as minisign -S does, prehashed ("ED"), with the trusted
// comment given (one line). The text of the signature file, or "" when the
// crypto library failed.
std::string minisign_sign(const MinisignSigningKey& key, const std::string& data, const std::string& trusted_comment,
                          const std::string& untrusted_comment = MINISIGN_SIGNATURE_COMMENT);
