// The journal's file: the record text of journal_file.h, each line's seal,
// and the reading that trusts nothing: every line sealed in its chain,
// every record of a known shape, every name one component, every keep
// name a number used once, no mode with a set-id bit. One line that breaks
// a rule refuses the whole journal before any record acts.
#include "dos/journal/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dos/dos_internal.h"
#include "host/crypto_library.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/host_key.h"

namespace {

// The seal of a line: its text and the seal of the line before, under
// the host's key; "" when the MAC cannot be had.
std::string seal_of(const JournalSeal& seal, const std::string& body) {
    unsigned char mac[sha256_size];
    // The seal before goes into the message, so a line changed, dropped or moved breaks the chain
    // from there on. For the header `last` is still empty and the message is "\n" plus the text.
    std::string message = seal.last + "\n" + body;
    // An empty result stands for a MAC that failed. journal_file_parse tests for it explicitly,
    // since a line ending in a bare " *" would otherwise compare equal to it.
    if (!seal.mac || !hmac_again(static_cast<Hmac*>(seal.mac.get()), message.data(), message.size(), mac)) return "";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : mac) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The text of a line for a message: printable ASCII as it is, anything
// else as \xNN, cut to 60 characters.
constexpr std::size_t kQuoted = 60;

// The length is tested before a character is added, so an escape begun at 59 characters ends at
// 63. The dots follow only when more text remains: a body of exactly 60 printable characters gets
// none.
std::string quoted(const std::string& body) {
    std::string out;
    for (unsigned char c : body) {
        if (out.size() >= kQuoted) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// False when nothing stands at or after `from`, so "" fails, and so does "-" read from 1.
bool all_digits(const std::string& s, std::size_t from = 0) {
    if (s.size() <= from) return false;
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// ---- The shapes of records ------------------------------------------------------

// What each field of a record must be: p a path below the root, k a keep
// name, m a mode, a DOS attributes, t a time, b a birth time or "-", n a
// number, d a kind (f or d), r a drive's host path.
struct Shape {
    const char* type;
    // One letter for each field after the type; record_fault takes the expected field count from
    // this string's length.
    const char* fields;
    bool master_only;
};
// A record kind must have its row here before it is written, or the reading refuses the whole
// journal that holds it. "R" with "pp" means three fields in all, "COMMIT" with "" means the type
// alone.
constexpr Shape kShapes[] = {
    {"F", "p", false},     {"M", "p", false},     {"I", "pnndb", false}, {"K", "kp", false},
    {"R", "pp", false},    {"A", "pma", false},   {"D", "pmatt", false}, {"T", "ptt", false},
    {"C", "nr", true},     {"X", "n", true},      {"COMMIT", "", true},
};

// A path field: one name after another, each a name (not empty, "." or
// ".."), none with a NUL. "" when it is one, else why not.
const char* path_fault(const std::string& field) {
    // The rules are tested on the decoded bytes, because an escape can spell what they forbid:
    // "%2E%2E" decodes to "..". The field "." decodes to an empty path and is refused here too.
    std::string path;
    if (!journal_file_unfield(field, &path)) return "a damaged name";
    if (path.empty() || path.size() > 4096) return "a name that is empty or too long";
    // Walks the names between slashes. A leading, doubled or trailing slash yields an empty name,
    // so "/a", "a//b" and "a/" are refused like "a/../b", and an accepted path stays relative to
    // the root.
    std::size_t at = 0;
    for (;;) {
        std::size_t slash = path.find('/', at);
        std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (name.empty() || name == "." || name == "..") return "a name that is not one name below the drive's root";
        // A C string ends at a NUL, so a host call would see a shorter name than the one tested
        // here.
        if (name.find('\0') != std::string::npos) return "a name that holds a NUL";
        if (slash == std::string::npos) return "";
        at = slash + 1;
    }
}

bool time_field(const std::string& s) {
    struct timespec t;
    return journal_file_parse_time(s, &t);
}

// Why a field is not what its shape asks, or "".
const char* field_fault(char kind, const std::string& s) {
    switch (kind) {
    case 'p': return path_fault(s);
    case 'k':
        // Without a leading zero a number has one spelling, which record_fault needs: it finds a
        // keep name used twice by comparing text, and "7" and "07" would pass as two names.
        return all_digits(s) && s[0] != '0' && s.size() <= 9 ? "" : "a keep name that is not a number of its own";
    case 'm': {
        // Digits 8 and 9 are ruled out first, so strtoul reads the whole text as octal. 1777
        // passes; 4755 and 2755 are refused, and journal_file_mode masks those bits off when it
        // writes.
        if (!all_digits(s) || s.size() > 4 || s.find_first_of("89") != std::string::npos) return "a damaged mode";
        unsigned long mode = std::strtoul(s.c_str(), nullptr, 8);
        return (mode & 06000) ? "a mode with a set-id bit" : mode > 01777 ? "a damaged mode" : "";
    }
    case 'a': {
        std::string value;
        if (s == "-") return "";
        // "=" must be followed by something: an empty value is written as "=.", and a lone "=" is
        // damaged. The 64 bytes match the buffer journal_file_attr reads into.
        return s.size() > 1 && s[0] == '=' && journal_file_unfield(s.substr(1), &value) && value.size() <= 64
                   ? ""
                   : "damaged DOS attributes";
    }
    case 't': return time_field(s) ? "" : "a damaged time";
    case 'b': return s == "-" || time_field(s) ? "" : "a damaged time";
    // Twenty digits is the length of the largest unsigned 64-bit number, 18446744073709551615.
    case 'n': return all_digits(s) && s.size() <= 20 ? "" : "a damaged number";
    case 'd': return s == "f" || s == "d" ? "" : "a damaged kind";
    case 'r': {
        std::string path;
        // Unlike a path field this one may be absolute, so it is only decoded and must not be
        // empty; the rules of path_fault do not apply.
        return journal_file_unfield(s, &path) && !path.empty() ? "" : "a damaged drive";
    }
    }
    // Reached by a shape letter that has no case above: a letter added to kShapes alone makes the
    // records using it refused.
    return "a damaged field";
}

// Why a record breaks a rule, or "".
std::string record_fault(const JournalRecord& r, bool master, std::set<std::string>* keep_names) {
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (!r.f.empty() && r.f[0] == s.type) shape = &s;
    if (!shape) return "a record of no known kind";
    // `master` comes from the header's M or C, so the header must have been read before any record
    // is judged.
    if (shape->master_only && !master) return "a record only a run's first journal holds";
    // The exact count is what lets the loop below index f[i + 1] without a test of its own.
    if (r.f.size() != std::strlen(shape->fields) + 1) return "a record with fields missing or too many";
    for (std::size_t i = 0; shape->fields[i]; ++i) {
        const char* fault = field_fault(shape->fields[i], r.f[i + 1]);
        if (*fault) return fault;
    }
    // The insert is both the test and the note for later records, so the same set has to be passed
    // for the whole journal.
    if (r.f[0] == "K" && !keep_names->insert(r.f[1]).second) return "a keep name used twice";
    return "";
}

// Empty fields are kept, not skipped: "F  a" gives "F", "" and "a", one field too many for its
// shape. An empty body gives one empty field, so the result has at least one element.
std::vector<std::string> split_fields(const std::string& body) {
    std::vector<std::string> f;
    std::size_t p = 0;
    while (p <= body.size()) {
        std::size_t q = body.find(' ', p);
        if (q == std::string::npos) q = body.size();
        f.push_back(body.substr(p, q - p));
        p = q + 1;
    }
    return f;
}

// A host id: host_id_size lower-case hex digits.
bool host_id_field(const std::string& s) {
    return s.size() == host_id_size && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The fields of a header line of either version (its magic and version
// already matched).
bool read_header(const std::vector<std::string>& f, JournalHeader* h) {
    // Needs at least two fields, which both callers test first. The version decides the count:
    // nine fields with the host id at the end, eight without it.
    bool with_host = f[1] == kJournalVersion;
    // The count is tested first, since the tests after it index up to f[8].
    if (f.size() != (with_host ? 9u : 8u) || (with_host && !host_id_field(f[8])) || f[3].size() != 1 ||
        (f[3][0] != 'M' && f[3][0] != 'C') || f[2].empty() ||
        f[2].find_first_not_of("0123456789abcdef-") != std::string::npos)
        return false;
    h->host = with_host ? f[8] : "";
    h->run_id = f[2];
    h->master = f[3] == "M";
    // A failure here leaves `h` partly filled; the callers then refuse the journal.
    return journal_file_unfield(f[4], &h->master_root) && !h->master_root.empty() &&
           journal_file_parse_time(f[5], &h->root_atime) && journal_file_parse_time(f[6], &h->root_mtime) &&
           journal_file_parse_time(f[7], &h->started);
}

}  // namespace

// Goes on after a short write until all is written. On failure part of the data may already be in
// the file; journal_write_pending cuts the file back to its old size for that.
bool journal_file_write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = host_calls.write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, and the caller reports errno; without this it
            // would report a stale one.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool journal_file_read(int fd, std::string* out) {
    out->clear();
    struct stat st;
    if (host_calls.fstat(fd, &st) != 0 || host_calls.lseek(fd, 0, SEEK_SET) < 0) return false;
    // The size is tested before the reading, so an oversized file is turned down without being
    // loaded.
    if (static_cast<unsigned long long>(st.st_size) > kJournalMost) {
        errno = EFBIG;
        return false;
    }
    return host_read_rest(fd, kJournalMost, out) == 0;
}

bool journal_file_read_head(int fd, std::string* out) {
    out->clear();
    if (host_calls.lseek(fd, 0, SEEK_SET) < 0) return false;
    char buf[4096];
    // Reads in blocks until a newline has come, so `out` may hold text past the first line and may
    // exceed the limit by less than one block. A file that ends without a newline still returns
    // true.
    while (out->size() < kJournalHeadMost && out->find('\n') == std::string::npos) {
        ssize_t n = host_calls.read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out->append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

std::string journal_file_field(const std::string& s) {
    // A field must not be empty, or two separators would stand side by side; "." marks the empty
    // string.
    if (s.empty()) return ".";
    std::string out;
    for (unsigned char c : s) {
        // Space separates fields, "*" begins the seal and "%" begins an escape, so none may appear
        // as itself; "A B" becomes "A%20B". Newlines are escaped as well, which keeps a record on
        // one line.
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '*') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool journal_file_unfield(const std::string& s, std::string* out) {
    out->clear();
    if (s == ".") return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= 0x20 || c >= 0x7F || c == '*') return false;  // never written so
        if (c != '%') {
            *out += s[i];
            continue;
        }
        // Both hex digits must be there: in "%41" at index 0 the last is index 2, just below the
        // size 3.
        if (i + 2 >= s.size()) return false;
        char hex[3] = {s[i + 1], s[i + 2], 0};
        char* end = nullptr;
        long v = std::strtol(hex, &end, 16);
        // strtol also takes a sign, so "%+5" would read as 5; the end test turns down a second
        // character that is no hex digit, as in "%4G".
        if (end != hex + 2 || hex[0] == '-' || hex[0] == '+' || hex[0] == ' ') return false;
        *out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

bool journal_seal_begin(JournalSeal* seal, std::string* error) {
    // Writer and reader both begin the chain with an empty `last`; anything else here would make
    // the header's seal differ between them.
    seal->last.clear();
    seal->mac.reset();
    seal->host.clear();
    std::string why;
    if (!crypto_library_ready(&why)) {
        *error = "no MAC can be made here: " + why;
        return false;
    }
    unsigned char key[host_key_size];
    if (!host_key(key, error)) return false;
    auto* h = new Hmac;
    bool begun = hmac_begin(h, key, sizeof key);
    std::memset(key, 0, sizeof key);
    if (!begun) {
        delete h;
        *error = "no MAC can be made here";
        return false;
    }
    // The deleter travels with the pointer because `mac` is held as void*. Copies of a seal, like
    // the one journal_write_pending works on, share this MAC state and differ only in how far
    // their chain has got.
    seal->mac.reset(h, [](void* p) {
        hmac_drop(static_cast<Hmac*>(p));
        delete static_cast<Hmac*>(p);
    });
    return host_id(&seal->host, error);
}

std::string journal_file_header(JournalSeal* seal, const JournalHeader& h) {
    // The order of the fields is the one read_header indexes. journal_seal_begin must have run on
    // `seal`: it supplies the host id and the empty chain this first line starts from.
    return journal_file_line(seal, std::string(kJournalMagic) + " " + kJournalVersion + " " + h.run_id +
                                       (h.master ? " M " : " C ") + journal_file_field(h.master_root) + " " +
                                       journal_file_time(h.root_atime) + " " + journal_file_time(h.root_mtime) +
                                       " " + journal_file_time(h.started) + " " + seal->host);
}

std::string journal_file_line(JournalSeal* seal, const std::string& body) {
    // Moves the chain on, so lines must reach the file in the order of these calls. A caller whose
    // write may fail works on a copy of the seal and keeps it only on success, or the next line
    // would chain to one that is not there.
    seal->last = seal_of(*seal, body);
    return body + " *" + seal->last + "\n";
}

std::string journal_file_time(const struct timespec& t) {
    char s[48];
    // The nanoseconds are padded to nine digits, as the parser demands: 5 s and 7 ns give
    // "5.000000007". A minus belongs to the seconds alone, so "-1.500000000" is tv_sec -1 with
    // tv_nsec 500000000.
    std::snprintf(s, sizeof s, "%lld.%09ld", static_cast<long long>(t.tv_sec), static_cast<long>(t.tv_nsec));
    return s;
}

bool journal_file_parse_time(const std::string& s, struct timespec* t) {
    std::size_t dot = s.find('.');
    if (dot == std::string::npos || s.size() - dot - 1 != 9 || !all_digits(s.substr(dot + 1))) return false;
    std::string sec = s.substr(0, dot);
    bool negative = !sec.empty() && sec[0] == '-';
    // The digits are tested past an optional minus, so "-" alone and "+5" are refused.
    if (!all_digits(sec, negative ? 1 : 0) || sec.size() > 19) return false;
    t->tv_sec = static_cast<time_t>(std::strtoll(sec.c_str(), nullptr, 10));
    t->tv_nsec = std::strtol(s.c_str() + dot + 1, nullptr, 10);
    return true;
}

std::string journal_file_mode(mode_t mode) {
    char s[16];
    // Drops the file type and set-id bits and keeps the sticky bit: 0100644 gives "644", 0104755
    // gives "755".
    std::snprintf(s, sizeof s, "%o", static_cast<unsigned>(mode & 01777));
    return s;
}

std::string journal_file_attr(int fd) {
    char value[64];
    ssize_t n = fd >= 0 ? host_calls.fgetxattr(fd, kDosAttrName, value, sizeof value) : -1;
    // No descriptor, no attribute and a failed read all give "-"; an attribute that exists but is
    // empty gives "=.".
    if (n < 0) return "-";
    return "=" + journal_file_field(std::string(value, static_cast<std::size_t>(n)));
}

namespace {

// What a journal's header says of the host that sealed it, before any
// seal is checked: 0 none (version 2: checked as before), 1 this host,
// 2 another host (h read, h->host its id), -1 a header of version 3 that
// is damaged (*why says so).
int header_host(const std::string& body, const JournalSeal& seal, JournalHeader* h, std::string* why) {
    std::vector<std::string> f = split_fields(body);
    // 0 also covers a line too short or of an unknown version; the loop in journal_file_parse then
    // judges it as its first line.
    if (f.size() < 2 || f[1] != kJournalVersion) return 0;
    if (!read_header(f, h)) {
        *why = "line 1 ('" + quoted(body) + "'): a damaged header";
        return -1;
    }
    // Only a claim so far: for this host the seal is still checked by the caller.
    return h->host == seal.host ? 1 : 2;
}

}  // namespace

JournalReading journal_file_parse(const std::string& text, JournalHeader* h, std::vector<JournalRecord>* records,
                                  std::string* why, bool* foreign) {
    // `records` is to be used only on JOURNAL_READ: a refusal further down leaves those read
    // before it in place. `h` is filled for JOURNAL_OTHER_HOST too, with its seal unchecked.
    records->clear();
    if (foreign) *foreign = false;
    std::string magic = std::string(kJournalMagic) + " ";
    std::size_t first_end = text.find('\n');
    // Without a newline even the header was cut off, so no complete record can follow it.
    if (first_end == std::string::npos || text.compare(0, magic.size(), magic) != 0) return JOURNAL_HEADERLESS;
    JournalSeal seal;
    std::string no_key;
    if (!journal_seal_begin(&seal, &no_key)) {
        *why = "it cannot be checked: " + no_key;
        return JOURNAL_REFUSED;
    }
    std::string first = text.substr(0, first_end);
    // The last " *" is the seal's, since journal_file_field escapes "*" inside fields.
    std::size_t first_star = first.rfind(" *");
    int host = header_host(first_star == std::string::npos ? first : first.substr(0, first_star), seal, h, why);
    if (host < 0) return JOURNAL_REFUSED;
    // Decided before any seal is checked: the other host sealed with its own key, so the check
    // would fail here and a journal that is merely elsewhere's would look damaged.
    if (host == 2) return JOURNAL_OTHER_HOST;
    std::set<std::string> keep_names;
    std::size_t at = 0;
    for (std::size_t number = 1; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // cut off while it was written: never acted on
        std::string line = text.substr(at, end - at);
        std::size_t star = line.rfind(" *");
        std::string body = star == std::string::npos ? line : line.substr(0, star);
        std::string where = "line " + std::to_string(number) + " ('" + quoted(body) + "')";
        std::string expected = seal_of(seal, body);
        // The missing star is tested first, because star + 2 would wrap around on npos.
        if (star == std::string::npos || expected.empty() || line.substr(star + 2) != expected) {
            *why = where + (number > 1    ? ": not sealed by this host"
                            : host == 1 ? ": its header names this host, but this host did not seal it"
                                        : ": its header is not sealed by this host");
            // Foreign only when the header itself fails and names no host: then another host may
            // have sealed it. A header naming this host, or a bad line after a good header, is a
            // plain refusal.
            if (foreign) *foreign = number == 1 && host == 0;
            return JOURNAL_REFUSED;
        }
        seal.last = line.substr(star + 2);
        JournalRecord r;
        r.offset = static_cast<off_t>(at);
        r.number = number;
        r.f = split_fields(body);
        if (number == 1) {
            // The seal matched, so this host wrote the line, but its version is neither of the two
            // known here.
            if (r.f.size() < 2 || (r.f[1] != kJournalVersion && r.f[1] != kJournalVersionWithoutHost)) {
                *why = where + ": a journal of another installer";
                if (foreign) *foreign = true;
                return JOURNAL_REFUSED;
            }
            if (!read_header(r.f, h)) {
                *why = where + ": a damaged header";
                return JOURNAL_REFUSED;
            }
        } else {
            // Judged only after its seal matched, and against the M or C that the first turn of
            // the loop read into `h`.
            std::string fault = record_fault(r, h->master, &keep_names);
            if (!fault.empty()) {
                *why = where + ": " + fault;
                return JOURNAL_REFUSED;
            }
            records->push_back(std::move(r));
        }
        at = end + 1;
    }
    // Also the result when the last line was cut off: the complete lines before it count, and the
    // header is among them since a first newline was found.
    return JOURNAL_READ;
}
