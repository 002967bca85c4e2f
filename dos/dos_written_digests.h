// The SHA-256 of a file's bytes as the run writes them, for the record of
// what it wrote (dos_written.cpp): each write's bytes are copied into one
// of a few slots as they pass, and a file that grows past a slot has its
// slots hashed on the hash workers (host/hash_workers.h) while the run
// goes on, in the order they were written; a smaller one is hashed on the
// run's thread at its close. What the digests are for is the record's.
#pragma once

#include <cstddef>
#include <string>

struct WrittenDigest;

// A digest of bytes to come; null when the library fails.
WrittenDigest* written_digest_begin();
// The next bytes of its file (the digest ends without a result when the
// library fails).
void written_digest_add(WrittenDigest* d, const char* data, std::size_t length);
// Every byte was given: true when the result is in already (*ok, and
// sha256 when ok); false when it is still being taken, for the file
// `path`: written_digests_settle gives it. `d` is the layer's either way.
bool written_digest_end(WrittenDigest* d, const std::string& path, bool* ok, unsigned char sha256[32]);
// The digest is not wanted after all.
void written_digest_drop(WrittenDigest* d);

// Whether a digest is still being taken for `path` (empty: for any file).
bool written_digests_pending(const std::string& path = "");
// The digests taken by now given, as settle gives them, without a wait.
void written_digests_collect(void (*give)(const std::string& path, bool ok, const unsigned char* sha256));
// Every digest still being taken, waited for and given (each file's
// path, ok, and its SHA-256 when ok); then the workers that took them
// may be stopped by anyone. `give` null: dropped.
void written_digests_settle(void (*give)(const std::string& path, bool ok, const unsigned char* sha256));
