// Key scripts for the in-process tests (kbd_use_script): a text typed
// character by character, a key pressed n times, scripts joined with +.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint16_t> typed(const std::string& text);
std::vector<uint16_t> repeat(uint16_t key, int n);
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b);
