// Kit files scrambled as mkkit scrambles them, with the kit key of the
// run (the default unless a test set --kit-key's value).
#pragma once

#include <string>

std::string scrambled(std::string bytes);
void write_scrambled_file(const std::string& path, const std::string& bytes);
