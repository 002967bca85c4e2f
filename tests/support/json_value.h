// Test support: a small reader of JSON documents (the dry run's plan), so
// that a test looks at the plan as a script would.
#pragma once

#include <map>
#include <string>
#include <vector>

struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;             // ARRAY
    std::map<std::string, JsonValue> fields;  // OBJECT

    // A field of an object; a null value when there is none.
    const JsonValue& operator[](const std::string& key) const;
    bool is_null() const { return kind == NUL; }
    long long integer() const { return static_cast<long long>(number); }
};

// Parses one whole document; false with *why (the place and the fault)
// when it is not JSON or has anything after the value.
bool json_parse(const std::string& text, JsonValue* out, std::string* why);
