// The exclusive-or that scrambles a kit's text files: the control file, the
// scenario file "scen.set" and the scrambled settings tables all combine
// every byte with the kit key (kit_key.h), and so do mkkit and kitdump.
#pragma once

#include <cstddef>

#include "kit/kit_key.h"

// Scrambles or descrambles (the same operation) n bytes in place with kit_key().
void scramble_bytes(void* buf, std::size_t n);
