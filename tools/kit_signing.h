// mkkit --sign: the publisher's minisign key unlocked, the room SIGNED.LST
// and SIGNED.SIG take on diskette 1 (counted before the entry files are
// laid out), and the two files written last, over the files of the kit
// as they were written. The formats are kit/signed_list.h's and
// kit/minisign.h's; kitdump's check of them is kit_list_check.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/minisign.h"

// What signs a kit: the key, its release (CP866, as the manifest's
// `release` line gives it) and the trusted comment (UTF-8).
struct KitSigner {
    MinisignSigningKey key;
    std::string release;
    std::string trusted_comment;
};

// The secret key file `path` unlocked: as it is when it has no password,
// else with the first line of `password_file`, or one typed at the
// terminal when that is "". 0, or -1 with *error.
int load_signing_key(const std::string& path, const std::string& password_file, MinisignSigningKey* out,
                     std::string* error);

// The trusted comment of a kit: its product and its release (UTF-8; the
// title CP866).
std::string kit_trusted_comment(const std::string& title, const std::string& product, const std::string& release);

// One file of a diskette as the list names it.
struct SignedKitFile {
    int diskette;      // 1, 2, ...
    std::string path;  // "\DIST\NAME"
    std::uint64_t size;
};

// The sizes of SIGNED.LST and SIGNED.SIG for these files.
std::uint64_t signed_list_size(const std::string& release, const std::vector<SignedKitFile>& files);
std::uint64_t signature_file_size(const std::string& trusted_comment);

// Writes SIGNED.LST over every regular file of each diskette's root and
// distribution directory (`dist_parts` below each DISKn of `folder`) and
// SIGNED.SIG of it into diskette 1's distribution directory. *list_size
// and *signature_size get what they took. 0, or -1 with *error.
int write_signed_files(const std::string& folder, const std::vector<std::string>& dist_parts, const KitSigner& signer,
                       std::uint64_t* list_size, std::uint64_t* signature_size, std::string* error);
