// A kit's signature and its list, checked against the diskettes: the
// keys the run trusts, SIGNED.SIG over SIGNED.LST on diskette 1, and each
// diskette's files against the list when it is put in. A diskette that
// passes has its digests handed to the DOS layer (dos/dos_digests.h), which
// then checks every byte the run reads of it. What a fault does to the run
// (status 9, or 0x00B) is the caller's: files/kit_checks.h.
#pragma once

#include <string>
#include <vector>

#include "kit/minisign.h"
#include "kit/signed_list.h"

// A key the run trusts, and the host file it came from.
struct TrustedKey {
    MinisignPublicKey key;
    std::string file;
};

// Set-up from above: the trusted keys (--trusted-key and the system's
// folder), and whether a kit no trusted key verifies is refused even
// without any key (--require-signature). Forgets what was checked.
void signed_kit_setup(const std::vector<TrustedKey>& keys, bool require_signature);
// Set-up from above: the kit's files (by DOS name) whose bytes the check
// of their diskette keeps, in a private copy, for their use (the files
// the run copies or unpacks), so that they are read and hashed once; null
// for none.
void signed_kit_keep_copies(bool (*wanted)(const std::string& dos_name));
// True when a kit must be signed by a trusted key: some key is known, or
// a signature is required.
bool signed_kit_required();

enum class KitFault {
    none,
    no_key_known,   // a signature is required and no key is trusted
    unsigned_kit,   // SIGNED.SIG or SIGNED.LST missing
    untrusted_key,  // signed by a key none of the trusted ones is
    bad_signature,  // SIGNED.SIG is none, or does not verify over SIGNED.LST
    bad_list,       // SIGNED.LST cannot be read as one
    differs,        // a file's size or SHA-256 is not the list's
    unlisted,       // a file the list does not name
    missing,        // a file the list names is not there
    no_library,     // the crypto library cannot be loaded
};

struct KitFinding {
    KitFault fault = KitFault::none;
    std::string file;  // the kit's file it is about, a full DOS path (CP866); "" for none
    std::string why;   // more of the cause (English), "" for none
};

// The cause as one English clause of the kit, the file's name in it
// (UTF-8): "A:\BASE.DAT differs from SIGNED.LST", "it is not signed: ...".
std::string kit_finding_text(const KitFinding& f);

// What was found of the kit.
struct SignedKitState {
    bool has_list = false;      // SIGNED.LST is there and was read
    bool signed_by_trusted = false;
    TrustedKey signer;          // the key that verified it
    std::string trusted_comment;
    SignedList list;
};
const SignedKitState& signed_kit_state();

// Diskette 1 in `drive`, its distribution directory `dir` ("" or "\" for
// the root, else "\DIST"): the signature when one is required, the list,
// and every file against it. A kit without a list passes when no
// signature is required (nothing more is checked of it then).
KitFinding signed_kit_open(int drive, const std::string& dir);

// The diskette now in `drive` as the list's diskette `number`: each file
// its root and distribution directory hold, and each the list names on it.
// Without a required signature only a file that differs counts.
KitFinding signed_kit_check_diskette(int drive, const std::string& dir, int number);

// The number of the list's diskette that holds `name` in the distribution
// directory `dir`; 0 when the list names it on none (or there is no list).
int signed_kit_diskette_of(const std::string& dir, const char* name);
// True when the diskette now in `drive` is the one last checked.
bool signed_kit_checked_here(int drive);
