// Reading and writing minisign's files. A file is lines ending in LF (a CR
// before it is dropped, as minisign drops it); a comment line starts with
// its prefix and holds no control bytes but tabs; a key or signature line is strict
// base64 of exactly its size, starting with its algorithm.
#include "kit/minisign.h"

#include <cstring>
#include <vector>

#include "host/crypto_library.h"
#include "text/base64.h"

namespace {

// Parses minisign's key and signature files, checks and makes signatures, and unlocks secret keys.
// The three readers share one path: split_lines cuts the text, comment_line and decoded check each
// line, and take copies fields from fixed offsets of the decoded bytes. A secret key is read with
// its sealed part untouched; minisign_unlock_secret_key then opens that part and gives the signing
// key that minisign_sign needs. The readers and the unlocking write *out only on success.
constexpr const char* kUntrusted = "untrusted comment: ";
constexpr const char* kTrusted = "trusted comment: ";
// minisign's own limits on a comment line.
constexpr std::size_t kCommentLimit = 1024;
constexpr std::size_t kTrustedCommentLimit = 8192;

constexpr std::size_t kPublicSize = 2 + 8 + 32;
constexpr std::size_t kSignatureSize = 2 + 8 + 64;
// In order: algorithm, key derivation, checksum algorithm, salt, opslimit, memlimit and the sealed
// part, 158 bytes in all. The offsets in minisign_read_secret_key follow from these sizes.
constexpr std::size_t kSecretSize = 2 + 2 + 2 + 32 + 8 + 8 + 104;

// Returns false so that a caller can set the reason and leave in one statement; why may be null.
bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// The file's lines; false when it is too large, holds a NUL, or a line
// other than the last lacks its LF (the last may; empty lines after the
// content are dropped).
bool split_lines(const std::string& text, std::vector<std::string>* lines, std::string* why) {
    if (text.size() > MINISIGN_FILE_LIMIT) return fail(why, "it is larger than any minisign file");
    if (text.find('\0') != std::string::npos) return fail(why, "it holds a NUL byte");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
        // Only a last line without its LF gets here. A text that ends in LF leaves through the
        // loop condition instead, so "a\n" gives one line, not two.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    while (!lines->empty() && lines->back().empty()) lines->pop_back();
    return true;
}

bool comment_line(const std::string& line, const char* prefix, std::size_t limit, std::string* out,
                  std::string* why) {
    std::size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0)
        return fail(why, std::string("a line does not start with '") + prefix + "' where it must");
    // The limit counts the prefix too: 1024 leaves 1005 bytes after the 19 of "untrusted comment:
    // ". A line shorter than the prefix has already failed the comparison, so the substr below
    // stays in range.
    if (line.size() > limit) return fail(why, "a comment is longer than minisign allows");
    // minisign's own trusted comments part their fields with tabs.
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return fail(why, "a comment holds a control byte");
    *out = line.substr(n);
    return true;
}

// The exact size is what lets the readers use fixed offsets afterwards without further range
// checks.
bool decoded(const std::string& line, std::size_t size, const char* what, std::string* out, std::string* why) {
    if (!base64_decode(line, out) || out->size() != size)
        return fail(why, std::string("the ") + what + " line is not base64 of " + std::to_string(size) + " bytes");
    return true;
}

// Copies N bytes, N coming from the target array. Nothing is checked here: at + N must lie within
// `from`, as it does after decoded (for the sealed part, 54 + 104 = 158).
template <std::size_t N>
void take(std::array<unsigned char, N>* to, const std::string& from, std::size_t at) {
    std::memcpy(to->data(), from.data() + at, N);
}

std::uint64_t little_endian(const std::string& from, std::size_t at) {
    std::uint64_t v = 0;
    // Starts at the highest byte, so bytes 01 02 and six zeros give 0x0201, or 513. The cast keeps
    // a byte of 0x80 or more from being sign-extended over the bits above it.
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(from[at + static_cast<std::size_t>(i)]);
    return v;
}

std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

std::string minisign_key_id_text(const MinisignKeyId& id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // The id is printed as a little-endian number, last byte first: the bytes 01 02 03 04 05 06 07
    // 08 give "0807060504030201".
    for (int i = 7; i >= 0; --i) {
        s += digits[id[static_cast<std::size_t>(i)] >> 4];
        s += digits[id[static_cast<std::size_t>(i)] & 15];
    }
    return s;
}

bool minisign_read_public_key(const std::string& text, MinisignPublicKey* out, std::string* why) {
    std::vector<std::string> lines;
    if (!split_lines(text, &lines, why)) return false;
    if (lines.size() != 2) return fail(why, "a public key file is two lines: its comment and the key");
    std::string comment, raw;
    if (!comment_line(lines[0], kUntrusted, kCommentLimit, &comment, why) ||
        !decoded(lines[1], kPublicSize, "key", &raw, why))
        return false;
    if (raw.compare(0, 2, "Ed") != 0) return fail(why, "it is no Ed25519 key");
    take(&out->id, raw, 2);
    take(&out->key, raw, 10);
    return true;
}

bool minisign_read_signature(const std::string& text, MinisignSignature* out, std::string* why) {
    std::vector<std::string> lines;
    if (!split_lines(text, &lines, why)) return false;
    if (lines.size() != 4)
        return fail(why, "a signature file is four lines: a comment, the signature, the trusted comment and its "
                         "signature");
    // Filled locally, since the algorithm is judged only after the comments have been stored; a
    // refused file then leaves *out as it was.
    MinisignSignature s;
    std::string raw, global;
    if (!comment_line(lines[0], kUntrusted, kCommentLimit, &s.untrusted_comment, why) ||
        !decoded(lines[1], kSignatureSize, "signature", &raw, why) ||
        !comment_line(lines[2], kTrusted, kTrustedCommentLimit, &s.trusted_comment, why) ||
        !decoded(lines[3], 64, "trusted comment's signature", &global, why))
        return false;
    // The case of the second letter decides: "ED" signs the BLAKE2b-512 hash of the data, "Ed" the
    // data itself. minisign_check picks its message by this flag.
    if (raw.compare(0, 2, "ED") == 0)
        s.prehashed = true;
    else if (raw.compare(0, 2, "Ed") != 0)
        return fail(why, "its algorithm is neither ED nor Ed");
    take(&s.id, raw, 2);
    take(&s.signature, raw, 10);
    take(&s.global, global, 0);
    *out = std::move(s);
    return true;
}

bool minisign_read_secret_key(const std::string& text, MinisignSecretKey* out, std::string* why) {
    std::vector<std::string> lines;
    if (!split_lines(text, &lines, why)) return false;
    if (lines.size() != 2) return fail(why, "a secret key file is two lines: its comment and the key");
    std::string comment, raw;
    if (!comment_line(lines[0], kUntrusted, kCommentLimit, &comment, why) ||
        !decoded(lines[1], kSecretSize, "key", &raw, why))
        return false;
    if (raw.compare(0, 2, "Ed") != 0) return fail(why, "it is no Ed25519 key");
    if (raw.compare(4, 2, "B2") != 0) return fail(why, "its checksum is not BLAKE2b");
    MinisignSecretKey k;
    // "Sc" means the sealed part is XORed with an scrypt stream; two zero bytes mean that it lies
    // open and needs no password.
    if (raw.compare(2, 2, "Sc") == 0)
        k.encrypted = true;
    else if (raw[2] != 0 || raw[3] != 0)
        return fail(why, "it is under a key derivation other than scrypt");
    take(&k.salt, raw, 6);
    k.opslimit = little_endian(raw, 38);
    k.memlimit = little_endian(raw, 46);
    take(&k.sealed, raw, 54);
    *out = k;
    return true;
}

std::string minisign_public_key_text(const MinisignPublicKey& key) {
    // The same 42 bytes that minisign_read_public_key takes apart: "Ed" at 0, the id at 2, the key
    // at 10. The id in the comment line is for people; the reader takes it from these bytes.
    std::string raw = "Ed" + bytes_of(key.id.data(), 8) + bytes_of(key.key.data(), 32);
    return std::string(kUntrusted) + "minisign public key " + minisign_key_id_text(key.id) + "\n" +
           base64_encode(raw) + "\n";
}

MinisignCheck minisign_check(const MinisignSignature& sig, const MinisignPublicKey& key, const std::string& data) {
    // Compared before any hashing, so that a signature by another key is told apart from a bad
    // one.
    if (sig.id != key.id) return MinisignCheck::other_key;
    unsigned char hash[blake2b512_size];
    const void* message = data.data();
    std::size_t size = data.size();
    if (sig.prehashed) {
        if (!digest_of(DigestKind::blake2b512, data.data(), data.size(), hash)) return MinisignCheck::unchecked;
        message = hash;
        size = sizeof hash;
    }
    SignatureCheck c = ed25519_verify(key.key.data(), message, size, sig.signature.data());
    // A check that could not be carried out is reported as unchecked, never as a bad signature.
    if (c != SignatureCheck::valid) return c == SignatureCheck::invalid ? MinisignCheck::bad_signature : MinisignCheck::unchecked;
    // The second signature covers the 64 bytes of the first followed by the trusted comment, which
    // ties the comment to this signature. The untrusted comment is covered by neither.
    std::string signed_comment = bytes_of(sig.signature.data(), 64) + sig.trusted_comment;
    c = ed25519_verify(key.key.data(), signed_comment.data(), signed_comment.size(), sig.global.data());
    if (c != SignatureCheck::valid) return c == SignatureCheck::invalid ? MinisignCheck::bad_comment : MinisignCheck::unchecked;
    return MinisignCheck::valid;
}

bool minisign_scrypt_parameters(std::uint64_t opslimit, std::uint64_t memlimit, unsigned* n_log2, std::uint32_t* r,
                                std::uint32_t* p) {
    // As minisign's library picks them from the two limits.
    if (opslimit < 32768) opslimit = 32768;
    *r = 8;
    std::uint64_t max_n;
    // The smaller limit decides N. With opslimit 2^20 and memlimit 2^30, operations are scarcer
    // (2^20 < 2^25): p is 1 and max_n is 2^20 / 32 = 2^15. Otherwise memory sets max_n, at 1024
    // bytes for each unit of N.
    if (opslimit < memlimit / 32) {
        *p = 1;
        max_n = opslimit / (*r * 4);
    } else {
        max_n = memlimit / (static_cast<std::uint64_t>(*r) * 128);
    }
    // Stops at the largest power of two not above max_n, but at least 2: for max_n 3072 the half
    // is 1536, and 2^11 = 2048 is the first power beyond it.
    for (*n_log2 = 1; *n_log2 < 63; ++*n_log2)
        if ((std::uint64_t(1) << *n_log2) > max_n / 2) break;
    // Where memory fixed N, p uses up the operations left. Opslimit 2^26 with memlimit 2^30 gives
    // N = 2^20, max_rp = 2^24 / 2^20 = 16 and p = 2.
    if (!(opslimit < memlimit / 32)) {
        std::uint64_t max_rp = (opslimit / 4) / (std::uint64_t(1) << *n_log2);
        if (max_rp > 0x3fffffff) max_rp = 0x3fffffff;
        *p = static_cast<std::uint32_t>(max_rp) / *r;
    }
    if (*p == 0) return false;
    // What scrypt takes: 128 r N for its table, 128 r p for its blocks.
    std::uint64_t need = 128ull * *r * ((std::uint64_t(1) << *n_log2) + *p);
    // For a very large N the product in `need` wraps round and may look small; the bound on n_log2
    // refuses those cases whatever `need` says.
    return *n_log2 < 40 && need <= scrypt_memory_limit;
}

bool minisign_unlock_secret_key(const MinisignSecretKey& key, const std::string& password, MinisignSigningKey* out,
                                std::string* why) {
    std::array<unsigned char, 104> plain = key.sealed;
    if (key.encrypted) {
        unsigned n_log2;
        std::uint32_t r, p;
        if (!minisign_scrypt_parameters(key.opslimit, key.memlimit, &n_log2, &r, &p))
            return fail(why, "its password derivation asks for more memory than is allowed");
        std::array<unsigned char, 104> stream{};
        if (!scrypt_derive(password.data(), password.size(), key.salt.data(), key.salt.size(), n_log2, r, p,
                           scrypt_memory_limit, stream.data(), stream.size())) {
            std::string missing;
            // Tells a crypto library that is not ready, which gives its own reason, from a
            // derivation that failed with the library present.
            return fail(why, crypto_library_ready(&missing) ? "scrypt failed (is there 1.2 GiB of memory?)" : missing);
        }
        // XOR undoes itself, so the same stream that sealed the bytes opens them: id at 0, seed at
        // 8, public key at 40.
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= stream[i];
    }
    MinisignSigningKey k;
    std::memcpy(k.public_key.id.data(), plain.data(), 8);
    std::memcpy(k.seed.data(), plain.data() + 8, 32);
    std::array<unsigned char, 32> stored{}, made{};
    std::memcpy(stored.data(), plain.data() + 40, 32);
    // A wrong password gives a wrong stream and so garbage in `plain`. Deriving the public key
    // from the seed and comparing it with the stored one is what reveals that.
    if (!ed25519_public_from_seed(k.seed.data(), made.data())) {
        std::string missing;
        crypto_library_ready(&missing);
        return fail(why, missing.empty() ? "its public key cannot be made" : missing);
    }
    if (made != stored)
        return fail(why, key.encrypted ? "the password is wrong, or the key file is damaged"
                                       : "the key file is damaged: its public key is not that of its secret key");
    k.public_key.key = made;
    *out = k;
    return true;
}

// Makes the prehashed "ED" form only, and returns an empty string when hashing or signing fails.
// The comments go in as they stand, so they must hold no line feed: minisign_read_signature
// accepts exactly four lines.
std::string minisign_sign(const MinisignSigningKey& key, const std::string& data, const std::string& trusted_comment,
                          const std::string& untrusted_comment) {
    unsigned char hash[blake2b512_size], sig[ed25519_signature_size], global[ed25519_signature_size];
    if (!digest_of(DigestKind::blake2b512, data.data(), data.size(), hash) ||
        !ed25519_sign(key.seed.data(), hash, sizeof hash, sig))
        return "";
    // Must join the same bytes in the same order as minisign_check does, or the trusted comment
    // would fail there.
    std::string signed_comment = bytes_of(sig, sizeof sig) + trusted_comment;
    if (!ed25519_sign(key.seed.data(), signed_comment.data(), signed_comment.size(), global)) return "";
    std::string raw = "ED" + bytes_of(key.public_key.id.data(), 8) + bytes_of(sig, sizeof sig);
    return std::string(kUntrusted) + untrusted_comment + "\n" + base64_encode(raw) + "\n" + kTrusted +
           trusted_comment + "\n" + base64_encode(bytes_of(global, sizeof global)) + "\n";
}

std::size_t minisign_signature_size(const std::string& trusted_comment, const std::string& untrusted_comment) {
    // Base64 turns each started group of three bytes into four characters: 74 bytes give 100, 64
    // give 88. With the prefixes (19 and 17) and four line feeds, that is 228 bytes plus the two
    // comments. A change to the layout in minisign_sign must be repeated here.
    auto base64_size = [](std::size_t n) { return (n + 2) / 3 * 4; };
    return std::strlen(kUntrusted) + untrusted_comment.size() + 1 + base64_size(kSignatureSize) + 1 +
           std::strlen(kTrusted) + trusted_comment.size() + 1 + base64_size(64) + 1;
}
