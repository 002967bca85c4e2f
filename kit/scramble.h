// The one-byte key that scrambles a kit's text files: the control file, the
// scenario file "scen.set" and the scrambled settings tables all combine
// every byte with it by exclusive-or, and so do mkkit and kitdump. The key
// is a setting (--kit-key, in the installer and in both tools) whose default
// is the built-in value below; platform/host_options.h parses it.
#pragma once

#include <cstddef>
#include <cstdint>

// The key a kit is scrambled with when --kit-key is not given.
enum : uint8_t { KIT_KEY_DEFAULT = 0xA7 };

// The key in force: host_options.kit_key when set (0 to 255), else the default.
uint8_t kit_key();

// Scrambles or descrambles (the same operation) n bytes in place with kit_key().
void scramble_bytes(void* buf, std::size_t n);
