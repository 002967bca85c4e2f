// The kit's one-byte scrambling key: its built-in default, its value in
// force, and the one parse of its setting (--kit-key) that the installer,
// mkkit and kitdump all use. The scrambling itself is scramble.h's.
#pragma once

#include <cstdint>
#include <string>

// The key a kit is scrambled with when --kit-key is not given.
enum : uint8_t { KIT_KEY_DEFAULT = 0xA7 };

// The key in force: the one kit_key_set gave (0 to 255), else the default.
uint8_t kit_key();
// Sets the key in force from --kit-key; -1 (or any value outside 0 to 255)
// puts the default back.
void kit_key_set(int key);

// The value of --kit-key: "0x" (or "0X") and hexadecimal digits, or
// decimal digits; 0 to 255, leading zeros allowed ("0x5A", "0x005A" and
// "90" are one key). The key, or -1 when the text is not one.
int parse_kit_key(const char* text);

// The one complaint of all three programs about a value parse_kit_key
// refuses (without the program's name).
std::string kit_key_error(const std::string& value);
