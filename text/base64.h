// Base64 of RFC 4648 (the standard alphabet, with padding), as the
// signature files carry their keys and signatures.
#pragma once

#include <string>

std::string base64_encode(const std::string& bytes);

// Strict: only the alphabet, a length that is a multiple of four, padding
// only at the end and bits after the last byte zero, so that one text
// stands for one byte string. False (out untouched) otherwise.
bool base64_decode(const std::string& text, std::string* out);
