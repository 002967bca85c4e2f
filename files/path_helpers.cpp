// change_to_path, make_path and rebase_path: walking and creating directory
// paths name by name from the root of the current drive. The drive itself
// is the caller's business; the DOS layer resolves each name case-blind.
#include "files/path_helpers.h"

#include <cstdio>
#include <cstring>

#include "dos/dos.h"

namespace {

// change_to_path and make_path split a private copy held in 60 characters.
constexpr std::size_t kPathWork = 60;
// rebase_path builds its result in 80 characters.
constexpr std::size_t kRebaseWork = 80;

// Copies path into work and returns false when it does not fit; an
// over-long path is refused before anything is changed.
bool copy_path(const char* path, char (&work)[kPathWork]) {
    std::size_t n = std::strlen(path);
    if (n >= kPathWork) {
        dos_errno = DOS_ENOPATH;
        return false;
    }
    std::memcpy(work, path, n + 1);
    return true;
}

// Next non-empty name of a backslash-separated list, NUL-terminated in
// place; null at the end.
char* next_name(char*& cursor) {
    while (*cursor == '\\') ++cursor;
    if (*cursor == '\0') return nullptr;
    char* name = cursor;
    while (*cursor != '\0' && *cursor != '\\') ++cursor;
    if (*cursor == '\\') *cursor++ = '\0';
    return name;
}

}  // namespace

int change_to_path(const char* path) {
    char work[kPathWork];
    if (!copy_path(path, work)) return -1;
    if (dos_chdir("\\") != 0) return -1;
    char* cursor = work;
    while (char* name = next_name(cursor))
        if (dos_chdir(name) != 0) return -1;
    return 0;
}

int make_path(const char* path) {
    char work[kPathWork];
    if (!copy_path(path, work)) return -1;
    if (dos_chdir("\\") != 0) return -1;
    char* cursor = work;
    while (char* name = next_name(cursor)) {
        if (dos_chdir(name) == 0) continue;
        if (dos_mkdir(name) != 0 || dos_chdir(name) != 0) return -1;
    }
    dos_chdir("\\");
    return 0;
}

void rebase_path(char* path, const char* base) {
    // The first character is skipped, so a leading backslash does not count.
    const char* rest = path[0] != '\0' ? std::strchr(path + 1, '\\') : nullptr;
    if (rest == nullptr) return;
    std::size_t base_len = std::strlen(base), rest_len = std::strlen(rest);
    if (base_len + rest_len >= kRebaseWork) return;
    char result[kRebaseWork];
    std::memcpy(result, base, base_len);
    std::memcpy(result + base_len, rest, rest_len + 1);
    std::memcpy(path, result, base_len + rest_len + 1);
}

void patch_number_suffix(char* name, int number) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", number);
    int len = static_cast<int>(std::strlen(name));
    for (int i = 1; i <= n && i <= len; ++i) name[len - i] = digits[n - i];
}
