// SIGNED.LST, the list a signed kit carries on diskette 1: its release on
// the first line, then every file of every diskette with its size and
// SHA-256 (tools/MANIFEST.md gives the format). Reading refuses anything
// but the one form mkkit writes, so that one list has one meaning; what
// the installer does with it is signed_kit.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The two names on diskette 1, in its distribution directory.
inline constexpr const char* SIGNED_LIST_NAME = "SIGNED.LST";
inline constexpr const char* SIGNED_SIGNATURE_NAME = "SIGNED.SIG";

// A list larger than this is refused unread (a kit's files number in the
// hundreds).
inline constexpr std::size_t SIGNED_LIST_LIMIT = 4u << 20;

using Sha256Digest = std::array<unsigned char, 32>;

struct SignedListFile {
    int diskette = 0;   // 1, 2, ...
    std::string path;   // the DOS path from the diskette's root: "\ZELVO\BASE.DAT"
    std::uint64_t size = 0;
    Sha256Digest sha256{};
};

struct SignedList {
    std::string release;                // the first line's text after the version
    std::vector<SignedListFile> files;  // in the list's order
};

// True with *out, or false with *why naming the line and what is wrong.
bool signed_list_read(const std::string& text, SignedList* out, std::string* why);

// The list's text, as signed_list_read reads it back.
std::string signed_list_text(const SignedList& list);

// The length of a file's line, which follows from its diskette, path and
// size alone (mkkit counts the list against diskette 1 before it knows a
// digest).
std::size_t signed_list_line_size(int diskette, const std::string& path, std::uint64_t size);
// The first line's length for a release.
std::size_t signed_list_head_size(const std::string& release);

std::string sha256_hex(const Sha256Digest& digest);
