// The crypto table over libcrypto's EVP interface, whose functions
// crypto_library_ready finds through the dynamic loader on first use. The
// library's own symbols are never defined here (libarchive may load the
// same library and must reach it unchanged): each is called through a
// pointer typed by the library's header, so the compiler holds every call
// to its signature.
#include "host/crypto_library.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>

#include "host/host_calls.h"

// Computes digests, HMACs, Ed25519 signatures, scrypt keys and random bytes by calling libcrypto
// through a table of pointers filled at run time. The begin routines and the Ed25519, scrypt and
// random ones first ask crypto_library_ready, which tries the load once and remembers the outcome.
// The add, end and drop routines go by the context pointer instead, which is set only by a
// successful begin and is null again after an end, a drop or a failed add. The table and the load
// state are shared by the whole program, so begun contexts must be ended or dropped before
// crypto_library_forget empties the table.
const char* const crypto_library_name = "libcrypto.so.3";

// Every function the table calls; one more needs one line here.
#define CRYPTO_FUNCTIONS(X)                                                                                    \
    X(EVP_MD_fetch) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate)              \
    X(EVP_DigestFinal_ex) X(EVP_MAC_fetch) X(EVP_MAC_free) X(EVP_MAC_CTX_new) X(EVP_MAC_CTX_free)             \
    X(EVP_MAC_init) X(EVP_MAC_update) X(EVP_MAC_final) X(EVP_PKEY_new_raw_private_key)                       \
    X(EVP_PKEY_new_raw_public_key) X(EVP_PKEY_get_raw_public_key) X(EVP_PKEY_free) X(EVP_DigestSignInit)     \
    X(EVP_DigestSign) X(EVP_DigestVerifyInit) X(EVP_DigestVerify) X(EVP_PBE_scrypt) X(RAND_bytes)             \
    X(ERR_clear_error)

namespace {

struct Functions {
// The member has the function's own name, so the leading :: is what reaches the header's
// declaration. decltype does not evaluate its operand, so no reference to the symbol is left for
// the linker.
#define CRYPTO_POINTER(name) decltype(&::name) name;
    CRYPTO_FUNCTIONS(CRYPTO_POINTER)
#undef CRYPTO_POINTER
};

Functions fn;
EVP_MD* sha256_md = nullptr;      // fetched once: a fetch per digest costs more
EVP_MD* blake2b512_md = nullptr;  // than a small digest itself
// Both flags false: not looked for yet. tried alone: the load failed and failure says why. Both
// true: ready.
bool loaded = false;
bool tried = false;    // a library that is not there is not looked for at every call
std::string failure;   // why it is not there

bool find(void* handle, const char* name, void** slot) {
    *slot = host_calls.dlsym(handle, name);
    if (*slot) return true;
    failure = std::string(crypto_library_name) + " has no " + name + ": too old a libcrypto (3.0 or later is needed)";
    return false;
}

// Sets tried before anything can fail and loaded after everything has succeeded, so a half-filled
// table is never taken for a usable one.
bool load() {
    tried = true;
    // RTLD_NOW makes unresolved references in the library fail here and not at some later call;
    // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
    void* handle = host_calls.dlopen(crypto_library_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may give null, and a std::string cannot be built from that.
        const char* why = host_calls.dlerror();
        failure = std::string(crypto_library_name) + " cannot be loaded (" + (why ? why : "not found") +
                  "); install the Debian package libssl3";
        return false;
    }
// The name serves twice: as text for the lookup and as the member that receives the address. The
// return leaves load itself, so the first missing function ends the search and is the one named in
// failure.
#define CRYPTO_FIND(name) \
    if (!find(handle, #name, reinterpret_cast<void**>(&fn.name))) return false;
    CRYPTO_FUNCTIONS(CRYPTO_FIND)
#undef CRYPTO_FIND
    sha256_md = fn.EVP_MD_fetch(nullptr, "SHA256", nullptr);
    blake2b512_md = fn.EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    // A library with all the functions can still lack an algorithm, as its providers are a matter
    // of configuration. Both digests are required here, so digest_begin need not test them.
    if (!sha256_md || !blake2b512_md) {
        failure = std::string(crypto_library_name) + " offers no SHA-256 or BLAKE2b-512";
        fn.ERR_clear_error();
        return false;
    }
    loaded = true;
    return true;
}

// A failed call leaves its reasons queued in the library; nothing here
// reads them, so they go at once.
bool failed() {
    // The pointer is null until the table is filled, so this may be called only once the library
    // is ready. The constant false lets callers end with "ok || failed()".
    fn.ERR_clear_error();
    return false;
}

}  // namespace

bool crypto_library_ready(std::string* why) {
    if (!loaded && !tried) load();
    // The reason is kept from the one attempt, so later callers get it too without a new search.
    if (!loaded && why) *why = failure;
    return loaded;
}

void crypto_library_forget() {
    loaded = tried = false;
    failure.clear();
    fn = Functions{};
    sha256_md = blake2b512_md = nullptr;  // the library's own, and it stays mapped
}

bool digest_begin(Digest* d, DigestKind kind) {
    // Cleared before anything can fail, so that after a failed begin add and end refuse and drop
    // does nothing. A digest still open in d would be lost here: end or drop it first.
    d->context = nullptr;
    d->kind = kind;
    if (!crypto_library_ready()) return false;
    EVP_MD_CTX* c = fn.EVP_MD_CTX_new();
    if (!c) return failed();
    if (fn.EVP_DigestInit_ex(c, kind == DigestKind::sha256 ? sha256_md : blake2b512_md, nullptr) != 1) {
        fn.EVP_MD_CTX_free(c);
        return failed();
    }
    d->context = c;
    return true;
}

bool digest_add(Digest* d, const void* data, std::size_t size) {
    if (!d->context) return false;
    // Nothing to add, so data may be null here.
    if (size == 0) return true;
    if (fn.EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(d->context), data, size) == 1) return true;
    // With the context gone, later adds and the end return false as well, so a caller may add many
    // pieces and test only the end.
    digest_drop(d);
    return failed();
}

bool digest_end(Digest* d, unsigned char* out) {
    if (!d->context) return false;
    // The result goes to a buffer with room for the library's largest digest and is copied out
    // only once its length matches the kind (32 bytes for sha256), so a failure leaves out
    // untouched.
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    bool ok = fn.EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(d->context), result, &size) == 1 &&
              size == digest_size(d->kind);
    digest_drop(d);
    if (!ok) return failed();
    for (unsigned i = 0; i < size; ++i) out[i] = result[i];
    return true;
}

void digest_drop(Digest* d) {
    if (d->context) fn.EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(d->context));
    d->context = nullptr;
}

bool digest_of(DigestKind kind, const void* data, std::size_t size, unsigned char* out) {
    Digest d;
    // Nothing is left open on any path: a failed begin holds no context, a failed add drops it,
    // and the end frees it either way.
    return digest_begin(&d, kind) && digest_add(&d, data, size) && digest_end(&d, out);
}

bool hmac_begin(Hmac* h, const void* key, std::size_t key_size) {
    h->mac = h->context = nullptr;
    if (!crypto_library_ready()) return false;
    EVP_MAC* mac = fn.EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* c = mac ? fn.EVP_MAC_CTX_new(mac) : nullptr;
    // A writable array, because the parameter's data pointer is not const. Its length is given
    // without the closing zero: sizeof is 7, so 6.
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {
        {OSSL_MAC_PARAM_DIGEST, OSSL_PARAM_UTF8_STRING, digest_name, sizeof digest_name - 1, OSSL_PARAM_UNMODIFIED},
        {nullptr, 0, nullptr, 0, 0},
    };
    // An empty key is a valid HMAC key, but the library wants a pointer.
    static const unsigned char no_key = 0;
    // c is null also when the fetch failed, so this one test covers a failed fetch, context or
    // init; the frees below then release whichever of the two exist.
    if (!c || fn.EVP_MAC_init(c, key_size ? static_cast<const unsigned char*>(key) : &no_key, key_size, params) != 1) {
        if (c) fn.EVP_MAC_CTX_free(c);
        if (mac) fn.EVP_MAC_free(mac);
        return failed();
    }
    h->mac = mac;
    h->context = c;
    return true;
}

bool hmac_add(Hmac* h, const void* data, std::size_t size) {
    if (!h->context) return false;
    if (size == 0) return true;
    if (fn.EVP_MAC_update(static_cast<EVP_MAC_CTX*>(h->context), static_cast<const unsigned char*>(data), size) == 1)
        return true;
    hmac_drop(h);
    return failed();
}

bool hmac_end(Hmac* h, unsigned char out[sha256_size]) {
    if (!h->context) return false;
    unsigned char result[EVP_MAX_MD_SIZE];
    std::size_t size = 0;
    // The room in result is passed along, and the length that comes back must be the 32 bytes the
    // caller's array holds.
    bool ok = fn.EVP_MAC_final(static_cast<EVP_MAC_CTX*>(h->context), result, &size, sizeof result) == 1 &&
              size == sha256_size;
    hmac_drop(h);
    if (!ok) return failed();
    for (std::size_t i = 0; i < size; ++i) out[i] = result[i];
    return true;
}

bool hmac_again(Hmac* h, const void* data, std::size_t size, unsigned char out[sha256_size]) {
    if (!h->context) return false;
    // Each call starts the context anew, adds the whole message and finishes it, so nothing
    // carries over from one message to the next but the key.
    auto* c = static_cast<EVP_MAC_CTX*>(h->context);
    unsigned char result[EVP_MAX_MD_SIZE];
    std::size_t got = 0;
    // A key of null: the one set at the begin again.
    bool ok = fn.EVP_MAC_init(c, nullptr, 0, nullptr) == 1 &&
              (size == 0 || fn.EVP_MAC_update(c, static_cast<const unsigned char*>(data), size) == 1) &&
              fn.EVP_MAC_final(c, result, &got, sizeof result) == 1 && got == sha256_size;
    // Unlike a failed hmac_add, this keeps the context, so hmac_drop is still due.
    if (!ok) return failed();
    for (std::size_t i = 0; i < got; ++i) out[i] = result[i];
    return true;
}

void hmac_drop(Hmac* h) {
    // Each pointer is tested by itself and both are nulled afterwards, so dropping twice, or after
    // a failed begin, does nothing.
    if (h->context) fn.EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(h->context));
    if (h->mac) fn.EVP_MAC_free(static_cast<EVP_MAC*>(h->mac));
    h->mac = h->context = nullptr;
}

bool hmac_sha256(const void* key, std::size_t key_size, const void* data, std::size_t size,
                 unsigned char out[sha256_size]) {
    Hmac h;
    return hmac_begin(&h, key, key_size) && hmac_add(&h, data, size) && hmac_end(&h, out);
}

namespace {

// The caller owns the key and must free it. Null means the library refused, with its error queue
// already cleared.
EVP_PKEY* private_key(const unsigned char seed[ed25519_seed_size]) {
    EVP_PKEY* key = fn.EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, ed25519_seed_size);
    if (!key) failed();
    return key;
}

// Ed25519 signs and checks a message whole (there is no digest to give).
const unsigned char* message_bytes(const void* message, std::size_t size) {
    static const unsigned char empty = 0;
    return size ? static_cast<const unsigned char*>(message) : &empty;
}

}  // namespace

bool ed25519_public_from_seed(const unsigned char seed[ed25519_seed_size], unsigned char out[ed25519_public_size]) {
    if (!crypto_library_ready()) return false;
    EVP_PKEY* key = private_key(seed);
    if (!key) return false;
    // Goes in as the room in out and comes back as the bytes written.
    std::size_t size = ed25519_public_size;
    bool ok = fn.EVP_PKEY_get_raw_public_key(key, out, &size) == 1 && size == ed25519_public_size;
    fn.EVP_PKEY_free(key);
    return ok || failed();
}

bool ed25519_sign(const unsigned char seed[ed25519_seed_size], const void* message, std::size_t size,
                  unsigned char out[ed25519_signature_size]) {
    if (!crypto_library_ready()) return false;
    EVP_PKEY* key = private_key(seed);
    if (!key) return false;
    EVP_MD_CTX* c = fn.EVP_MD_CTX_new();
    std::size_t length = ed25519_signature_size;
    // The digest argument is null because Ed25519 does its own hashing and the library refuses a
    // digest named for it. A null c stops the chain before its first call, and both frees below
    // run whatever the outcome.
    bool ok = c && fn.EVP_DigestSignInit(c, nullptr, nullptr, nullptr, key) == 1 &&
              fn.EVP_DigestSign(c, out, &length, message_bytes(message, size), size) == 1 &&
              length == ed25519_signature_size;
    if (c) fn.EVP_MD_CTX_free(c);
    fn.EVP_PKEY_free(key);
    return ok || failed();
}

SignatureCheck ed25519_verify(const unsigned char key[ed25519_public_size], const void* message, std::size_t size,
                              const unsigned char signature[ed25519_signature_size]) {
    if (!crypto_library_ready()) return SignatureCheck::unchecked;
    EVP_PKEY* pkey = fn.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, ed25519_public_size);
    if (!pkey) {
        // Every 32 bytes are taken as a key; a refusal here is no verdict.
        failed();
        return SignatureCheck::unchecked;
    }
    EVP_MD_CTX* c = fn.EVP_MD_CTX_new();
    // Stays unchecked unless the check itself is reached, so a failed allocation or init is not
    // reported as a bad signature.
    SignatureCheck result = SignatureCheck::unchecked;
    if (c && fn.EVP_DigestVerifyInit(c, nullptr, nullptr, nullptr, pkey) == 1)
        result = fn.EVP_DigestVerify(c, signature, ed25519_signature_size, message_bytes(message, size), size) == 1
                     ? SignatureCheck::valid
                     : SignatureCheck::invalid;
    if (c) fn.EVP_MD_CTX_free(c);
    fn.EVP_PKEY_free(pkey);
    // Done for every outcome, as a rejected signature can leave errors queued too.
    fn.ERR_clear_error();
    return result;
}

bool scrypt_derive(const void* password, std::size_t password_size, const void* salt, std::size_t salt_size,
                   unsigned n_log2, std::uint32_t r, std::uint32_t p, std::uint64_t memory_limit, unsigned char* out,
                   std::size_t out_size) {
    // N must be a power of two above 1, which rules out 0; the upper bound keeps the shift below
    // within 64 bits. For example, 20 gives N = 1048576.
    if (!crypto_library_ready() || n_log2 == 0 || n_log2 > 62) return false;
    static const unsigned char empty = 0;
    int ok = fn.EVP_PBE_scrypt(password_size ? static_cast<const char*>(password) : "", password_size,
                               salt_size ? static_cast<const unsigned char*>(salt) : &empty, salt_size,
                               std::uint64_t(1) << n_log2, r, p, memory_limit, out, out_size);
    return ok == 1 || failed();
}

bool random_bytes(void* out, std::size_t size) {
    if (!crypto_library_ready()) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        // RAND_bytes takes its count as an int, so larger requests go in pieces: 3000000000 bytes
        // become 2147483647 and then 852516353.
        int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        // Earlier pieces are already written by then, so after false the contents of out must not
        // be used.
        if (fn.RAND_bytes(bytes, piece) != 1) return failed();
        bytes += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return true;
}
