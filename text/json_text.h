// JSON strings for the documents the programs print (a dry run's plan,
// a verify's report): UTF-8 passed on, everything else escaped so that
// any JSON reader takes the document.
#pragma once

#include <string>

// A JSON string of `s`: quotes, backslashes and control bytes escaped,
// each byte that is no part of a UTF-8 character as U+FFFD.
std::string json_quoted(const std::string& s);
