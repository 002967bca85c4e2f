// OpenSSL's libcrypto 3, loaded on first use as libarchive is: a run that
// neither journals nor checks a signature never maps it. What the
// installer and its tools take from it is this small table: SHA-256 (the
// library's own code uses the CPU's SHA instructions), HMAC-SHA-256,
// Ed25519 with raw keys, BLAKE2b-512, scrypt and random bytes. The
// formats built on them (the signature files, the journal's MAC) live
// above, in kit/ and dos/journal/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The library's name as the dynamic loader looks it up (Debian package
// libssl3).
extern const char* const crypto_library_name;

// Loads the library on the first call. True when it is there with every
// function named here; false, with *why (when given) saying what is
// missing, otherwise. Until it is there every routine below fails without
// touching its output.
bool crypto_library_ready(std::string* why = nullptr);

// Forgets the loaded functions, so that the next call loads them anew
// (tests; the library itself stays mapped).
void crypto_library_forget();

constexpr std::size_t sha256_size = 32;
constexpr std::size_t blake2b512_size = 64;
constexpr std::size_t ed25519_seed_size = 32;
constexpr std::size_t ed25519_public_size = 32;
constexpr std::size_t ed25519_signature_size = 64;

// scrypt's memory limit: minisign's password keys take N = 2^20, r = 8,
// which is 1 GiB and a little more.
constexpr std::uint64_t scrypt_memory_limit = 1216ull << 20;

enum class DigestKind { sha256, blake2b512 };

constexpr std::size_t digest_size(DigestKind kind) {
    return kind == DigestKind::sha256 ? sha256_size : blake2b512_size;
}

// A digest taken over data given in pieces. begin, then add any number of
// times, then end (which gives the digest_size bytes and frees it), or drop
// to give it up. A failed add or end frees it too.
struct Digest {
    void* context = nullptr;
    DigestKind kind = DigestKind::sha256;
};
bool digest_begin(Digest* d, DigestKind kind);
bool digest_add(Digest* d, const void* data, std::size_t size);
bool digest_end(Digest* d, unsigned char* out);
void digest_drop(Digest* d);
// The digest of one piece of data.
bool digest_of(DigestKind kind, const void* data, std::size_t size, unsigned char* out);

// HMAC-SHA-256 in pieces, as Digest (the key is taken at begin).
struct Hmac {
    void* mac = nullptr;
    void* context = nullptr;
};
bool hmac_begin(Hmac* h, const void* key, std::size_t key_size);
bool hmac_add(Hmac* h, const void* data, std::size_t size);
bool hmac_end(Hmac* h, unsigned char out[sha256_size]);
void hmac_drop(Hmac* h);
bool hmac_sha256(const void* key, std::size_t key_size, const void* data, std::size_t size,
                 unsigned char out[sha256_size]);
// The MAC of one more whole message under the key of a begun Hmac (never
// added to), which stays begun for the next: many short messages under one
// key without the key set up again for each. hmac_drop frees it at the end.
bool hmac_again(Hmac* h, const void* data, std::size_t size, unsigned char out[sha256_size]);

// Ed25519 with raw keys: the 32-byte seed is the secret key.
bool ed25519_public_from_seed(const unsigned char seed[ed25519_seed_size], unsigned char out[ed25519_public_size]);
bool ed25519_sign(const unsigned char seed[ed25519_seed_size], const void* message, std::size_t size,
                  unsigned char out[ed25519_signature_size]);
enum class SignatureCheck { valid, invalid, unchecked };  // unchecked: the library failed
SignatureCheck ed25519_verify(const unsigned char key[ed25519_public_size], const void* message, std::size_t size,
                              const unsigned char signature[ed25519_signature_size]);

// scrypt with N = 2^n_log2; false also when it would need more memory
// than memory_limit bytes.
bool scrypt_derive(const void* password, std::size_t password_size, const void* salt, std::size_t salt_size,
                   unsigned n_log2, std::uint32_t r, std::uint32_t p, std::uint64_t memory_limit, unsigned char* out,
                   std::size_t out_size);

// Bytes from the library's generator, seeded by the kernel.
bool random_bytes(void* out, std::size_t size);
