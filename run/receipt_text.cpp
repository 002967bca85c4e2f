// The receipt's text (run/receipt.h): written from the record, and read
// back into it strictly, line by line, every word checked, so that a
// receipt cut short, grown or made by hand is refused whole with the line
// that breaks it. The rules on what a receipt may name are
// receipt_rules.cpp's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run/receipt.h"

namespace {

// Blanks part words, line ends part records and '%' opens an escape, so none of them may stand as
// itself. Bytes from 0x80 up may, so names in a DOS code page are kept unescaped.
bool plain_byte(unsigned char c) { return c > 0x20 && c != 0x7F && c != '%'; }

// An empty word would show as a doubled blank, which split refuses, so "." stands for it and a
// real "." is written "%2E". Otherwise "A B%" becomes "A%20B%25".
std::string word(const std::string& s) {
    if (s.empty()) return ".";
    if (s == ".") return "%2E";
    std::string out;
    for (unsigned char c : s) {
        if (plain_byte(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes word(). Hex digits of either case are taken, and so is an escape of a byte that needs
// none: "%41" reads as "A". On false, *out holds the part read so far.
bool unword(std::string_view w, std::string* out) {
    out->clear();
    if (w == ".") return true;
    for (std::size_t i = 0; i < w.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(w[i]);
        if (c != '%') {
            if (!plain_byte(c)) return false;
            *out += static_cast<char>(c);
            continue;
        }
        // Both digits must lie within the word: "%4" has i + 2 == 2 == size and is refused, "%41"
        // has size 3 and passes.
        if (i + 2 >= w.size()) return false;
        int hi = hex_digit(w[i + 1]), lo = hex_digit(w[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// `size` counts bytes, so 32 asks for exactly 64 characters; that check also keeps the indexing
// below in range. A bad digit may leave `out` partly filled.
bool hex_bytes(std::string_view w, unsigned char* out, std::size_t size) {
    if (w.size() != size * 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        // Lower case only: one digest has one spelling.
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        int hi = digit(w[2 * i]), lo = digit(w[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

// A whole decimal number without leading zeros, below 2^62.
bool number(std::string_view w, long long* out) {
    // The limit of 18 digits keeps v at 999999999999999999 or less, so the sum below cannot
    // overflow a long long. "0" passes; "007", "+7" and "-7" do not.
    if (w.empty() || w.size() > 18 || (w.size() > 1 && w[0] == '0')) return false;
    long long v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// No letters at all is valid too. For "RS", R sets `at` to 1 and S is then found at 2; for "SR", S
// sets `at` to 3 and R is no longer found in what is left, "A".
bool attribute_letters(const std::string& s) {
    // Each of R, H, S and A at most once, in that order.
    static const char order[] = "RHSA";
    std::size_t at = 0;
    for (char c : s) {
        const char* p = std::strchr(order + at, c);
        // strchr also finds the terminating zero, and a word may hold a zero byte written as
        // "%00". Without the first test it would match and push `at` past the end of the array.
        if (c == '\0' || p == nullptr) return false;
        at = static_cast<std::size_t>(p - order) + 1;
    }
    return true;
}

// Compares with the words receipt_text writes, so both directions share one spelling. A new origin
// must be added to this list as well as to receipt_origin_word, or its files cannot be read back.
bool origin_of(const std::string& w, ReceiptOrigin* out) {
    for (ReceiptOrigin o : {ReceiptOrigin::archive, ReceiptOrigin::plain, ReceiptOrigin::component,
                            ReceiptOrigin::installer})
        if (w == receipt_origin_word(o)) {
            *out = o;
            return true;
        }
    return false;
}

// One record's words, unescaped; false for a word that is not one.
bool split(std::string_view line, std::vector<std::string>* words) {
    words->clear();
    std::size_t at = 0;
    // The "<=" gives an empty line or a trailing blank one more turn, where blank == at refuses
    // it. So a line that passes has at least one word, which take and receipt_parse rely on when
    // they read the first. A "." passes and gives an empty string.
    while (at <= line.size()) {
        std::size_t blank = line.find(' ', at);
        if (blank == std::string_view::npos) blank = line.size();
        std::string w;
        if (blank == at || !unword(line.substr(at, blank - at), &w)) return false;
        words->push_back(w);
        at = blank + 1;
    }
    return true;
}

// The flags tell that a record was seen. The values cannot, since a product or station written as
// "." is empty.
struct Reader {
    Receipt* r;
    bool product = false, kit = false, installed = false, root = false, station = false;
};

// The words of one record into the receipt; "" when they fit, else why.
std::string take(Reader* rd, const std::vector<std::string>& w) {
    Receipt& r = *rd->r;
    const std::string& kind = w[0];
    auto once = [](bool* seen) {
        bool first = !*seen;
        *seen = true;
        return first;
    };
    // The counts here include the record's own name. A known record with a wrong count matches
    // none of these tests and falls through to the last return.
    if (kind == "product" && w.size() == 2) return once(&rd->product) ? (r.product = w[1], "") : "a second product";
    if (kind == "kit" && w.size() == 3) {
        if (!once(&rd->kit)) return "a second kit";
        r.kit_name = w[1];
        return hex_bytes(w[2], r.kit_sha256.data(), 32) ? "" : "a SHA-256 that is no 64 lower-case hex digits";
    }
    if (kind == "installed" && w.size() == 3) {
        if (!once(&rd->installed)) return "a second installed";
        r.installed_at = w[1];
        r.installed_by = w[2];
        return "";
    }
    if (kind == "root" && w.size() == 2) return once(&rd->root) ? (r.root = w[1], "") : "a second root";
    if (kind == "station" && w.size() == 2) {
        if (!once(&rd->station)) return "a second station";
        r.station = w[1];
        return w[1] == "single" || w[1] == "server" || w[1] == "workstation" ? "" : "an unknown station";
    }
    if (kind == "answer" && w.size() == 3) {
        // Answers stay in the order read; a repeated key is refused rather than letting one value
        // silently win.
        for (const auto& [key, value] : r.answers)
            if (key == w[1]) return "an answer given twice";
        r.answers.emplace_back(w[1], w[2]);
        return "";
    }
    if (kind == "file" && w.size() == 8) {
        // Filled apart and pushed only when all its words have passed, so r.files never holds half
        // a record.
        ReceiptFile f;
        f.path = w[1];
        if (!number(w[2], &f.size)) return "a size that is no number";
        if (!hex_bytes(w[3], f.sha256.data(), 32)) return "a SHA-256 that is no 64 lower-case hex digits";
        f.attributes = w[4];
        if (!attribute_letters(f.attributes)) return "attributes that are not of RHSA";
        if (w[5] != "created" && w[5] != "existing") return "neither created nor existing";
        f.created = w[5] == "created";
        if (!origin_of(w[6], &f.origin)) return "an unknown origin";
        f.from = w[7];
        bool named = f.origin == ReceiptOrigin::archive || f.origin == ReceiptOrigin::plain;
        // Archive and plain files must name their kit entry, component and installer files must
        // not. The two sides are equal in just the two wrong cases: a name needed but empty, or
        // not needed but given.
        if (named == f.from.empty()) return "an origin with a kit entry where it has none, or none where it has one";
        r.files.push_back(f);
        return "";
    }
    if (kind == "dir" && w.size() == 2) return r.dirs.push_back(w[1]), "";
    if (kind == "line" && w.size() == 4) {
        // The old line may be empty, which stands for a line that was added; the new one may not.
        if (w[3].empty()) return "an empty new line";
        r.lines.push_back({w[1], w[2], w[3]});
        return "";
    }
    if (kind == "made" && w.size() == 2) return r.made.push_back(w[1]), "";
    if (kind == "mark" && w.size() == 4) return r.marks.push_back({w[1], w[2], w[3]}), "";
    // Optional, so it has no flag in Reader: an empty value means there is none, and receipt_text
    // then writes no record.
    if (kind == "previous" && w.size() == 2) return r.previous.empty() ? (r.previous = w[1], "") : "a second previous";
    return "an unknown record or a wrong number of words";
}

std::string line_why(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

const char* receipt_origin_word(ReceiptOrigin origin) {
    switch (origin) {
    case ReceiptOrigin::archive: return "archive";
    case ReceiptOrigin::plain: return "plain";
    case ReceiptOrigin::component: return "component";
    case ReceiptOrigin::installer: return "installer";
    }
    // A value outside the enum is written as "installer" too.
    return "installer";
}

// High half first and in lower case, the one spelling hex_bytes accepts: 0x0A gives "0a".
std::string receipt_hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string receipt_text(const Receipt& r) {
    // One text, its room taken once: a receipt of many files is the run's
    // largest piece of memory at its end, so no line is held twice.
    std::size_t room = 256;
    // An estimate, not a bound: escapes can triple a byte, and the string grows by itself when the
    // room is short.
    for (const ReceiptFile& f : r.files) room += 120 + f.path.size() + f.from.size();
    for (const std::string& d : r.dirs) room += 8 + d.size();
    std::string text;
    text.reserve(room);
    text += std::string(kReceiptMagic) + " " + std::to_string(kReceiptVersion) + "\n";
    std::size_t records = 0;
    // Joins words as they come, so free text must go through word() first. Digests, numbers and
    // the fixed words hold no byte that needs an escape.
    auto add = [&](std::initializer_list<std::string> words) {
        bool first = true;
        for (const std::string& w : words) {
            if (!first) text += ' ';
            text += w;
            first = false;
        }
        text += '\n';
        ++records;
    };
    add({"product", word(r.product)});
    add({"kit", word(r.kit_name), receipt_hex(r.kit_sha256.data(), 32)});
    add({"installed", word(r.installed_at), word(r.installed_by)});
    add({"root", word(r.root)});
    add({"station", word(r.station)});
    for (const auto& [key, value] : r.answers) add({"answer", word(key), word(value)});
    for (const ReceiptFile& f : r.files)
        add({"file", word(f.path), std::to_string(f.size), receipt_hex(f.sha256.data(), 32), word(f.attributes),
             f.created ? "created" : "existing", receipt_origin_word(f.origin), word(f.from)});
    for (const std::string& d : r.dirs) add({"dir", word(d)});
    for (const ReceiptLine& l : r.lines) add({"line", word(l.file), word(l.old_line), word(l.new_line)});
    for (const std::string& m : r.made) add({"made", word(m)});
    for (const ReceiptMark& m : r.marks) add({"mark", word(m.table), word(m.old_mark), word(m.new_mark)});
    if (!r.previous.empty()) add({"previous", word(r.previous)});
    // The first line and this one are not counted: the five required records and two files give
    // "end 7". receipt_parse counts the same way, so a removed or added record shows.
    text += "end " + std::to_string(records) + "\n";
    return text;
}

// Returns 0 only for a whole receipt that also passes receipt_check. On -1 *out may hold the
// records read before the fault, so it must not be used.
int receipt_parse(std::string_view text, Receipt* out, std::string* why) {
    *out = Receipt{};
    if (text.size() > kReceiptLimit) {
        *why = "larger than the " + std::to_string(kReceiptLimit) + " bytes a receipt may have";
        return -1;
    }
    Reader rd{out};
    std::size_t at = 0, line = 0, records = 0;
    std::vector<std::string> words;
    bool ended = false;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        ++line;
        // The last line needs its line end too. A text cut inside a line fails here; one cut
        // between lines fails below for want of its end line.
        if (end == std::string_view::npos) {
            *why = line_why(line, "cut off (no line end)");
            return -1;
        }
        std::string_view l = text.substr(at, end - at);
        at = end + 1;
        // Tested before split, so even an empty line after the end is refused.
        if (ended) {
            *why = line_why(line, "after the end line");
            return -1;
        }
        if (!split(l, &words)) {
            *why = line_why(line, "a word that is none (a doubled blank, a control byte or a bad %XX)");
            return -1;
        }
        if (line == 1) {
            if (words.size() != 2 || words[0] != kReceiptMagic || words[1] != std::to_string(kReceiptVersion)) {
                *why = line_why(line, std::string("not a receipt of version ") + std::to_string(kReceiptVersion));
                return -1;
            }
            continue;
        }
        if (words[0] == "end") {
            long long n = -1;
            // `n` is compared only after number() has set it, and it is never negative then, so
            // the cast keeps its value.
            if (words.size() != 2 || !number(words[1], &n) || static_cast<std::size_t>(n) != records) {
                *why = line_why(line, "an end line that does not count the records before it");
                return -1;
            }
            ended = true;
            continue;
        }
        // Counted before the record is taken, so the one past the limit is refused without being
        // stored.
        if (++records > kReceiptRecordLimit) {
            *why = line_why(line, "more records than a receipt may hold");
            return -1;
        }
        std::string wrong = take(&rd, words);
        if (!wrong.empty()) {
            *why = line_why(line, words[0] + ": " + wrong);
            return -1;
        }
    }
    if (!ended) {
        *why = line == 0 ? std::string("empty") : line_why(line, "cut off before its end line");
        return -1;
    }
    if (!rd.product || !rd.kit || !rd.installed || !rd.root || !rd.station) {
        *why = "a product, kit, installed, root or station line is missing";
        return -1;
    }
    // The path rules wait until every record is read: they measure against the root, and a file
    // line may come before the root line.
    return receipt_check(*out, why);
}
