// Signed kits made with the minisign tool itself: a key pair it makes, and
// a kit's SIGNED.LST (as mkkit lists a kit's files) signed by it, so that
// the installer's checks meet a peer's keys and signatures.
#pragma once

#include <string>

// The key pair made by `minisign -G -W` (no password) in `dir` as NAME.pub
// and NAME.key.
struct MinisignKeys {
    std::string pub, key;
};
bool minisign_key_pair(const std::string& dir, const std::string& name, MinisignKeys* out, std::string* why);

// SIGNED.LST of the kit in kit_dir (its DISK1, DISK2... folders): every
// regular file of each diskette's root and of its distribution directory
// `dist` ("" for the root), SIGNED.LST and SIGNED.SIG of diskette 1 left
// out, in the order of the diskettes and their names.
std::string signed_list_of(const std::string& kit_dir, const std::string& dist, const std::string& release);

// Writes `list` as SIGNED.LST into diskette 1's distribution directory and
// signs it there with `minisign -S` as SIGNED.SIG, with `comment` as the
// trusted comment.
bool sign_with_minisign(const std::string& kit_dir, const std::string& dist, const std::string& list,
                        const MinisignKeys& keys, const std::string& comment, std::string* why);

// Both in one: the kit's list of release "1" signed by `keys`.
bool sign_kit(const std::string& kit_dir, const MinisignKeys& keys, std::string* why, const std::string& dist = "");
