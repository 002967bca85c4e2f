// The reads of a diskette's check: each file read once; one to keep into a
// private copy of its own (host/private_file.h), whose SHA-256 is taken on
// the hash workers (host/hash_workers.h) while the next file is copied, so
// that the digest is of the very bytes the caller keeps and uses. What the digests
// are held to is the caller's (kit/signed_kit.cpp); what a kept copy is
// used for, dos_digests.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One file to read, and what was read of it.
struct DosCheckRead {
    std::string path;            // a full DOS path
    std::uint64_t listed = 0;    // the size it should have: a file of another size is not read
    bool keep = false;           // its private copy is handed back (private_fd)
    int status = 0;              // 0, or the dos_errno its reading failed with
    std::uint64_t size = 0;      // its size (at most listed + 1 bytes are read)
    bool hashed = false;         // sha256 is the digest of what was read (the size was the listed one)
    std::array<unsigned char, 32> sha256{};
    int private_fd = -1;         // kept: the private copy (the caller's), at its end; -1 for none
};

// Reads every file of `files` (those to keep first, the largest first), as
// the fields above say. A file not kept, or one whose private copy cannot
// be made or filled, is read and hashed on this thread (none kept); a
// signal that ends the run stops it all.
// 0, or -1 with dos_errno 1 when stopped (every file has that status
// then, and nothing is kept).
int dos_check_reads(std::vector<DosCheckRead>* files);
