// The archive_* functions of libarchive, each handing its call on to the
// library's own, which archive_library_ready finds through the dynamic
// loader on first use. The declarations are libarchive's headers, so the
// compiler holds every definition here to the library's signature. What
// reads or writes archives (the command processor, the kit tools, the
// tests) is written against libarchive as usual and knows nothing of this.
#include "host/archive_library.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "host/host_calls.h"
#include "text/text_format.h"

// Stands in for libarchive at link time: each archive_* call goes through a forwarder here to the
// same-named function in the shared library, opened at run time. The ARCHIVE_FUNCTIONS list feeds
// an enum of slot numbers and a table of names, and load() uses the names to fill a table of
// addresses at those slots. A forwarder first asks archive_library_ready, which loads once and
// remembers the outcome, then calls through its slot or returns a failure value. Success is all or
// nothing: one name that cannot be found leaves every forwarder refusing, with the reason kept in
// one shared string.
const char* const archive_library_name = "libarchive.so.13";

// Every function the programs call; one more needs one line here and one
// definition below.
#define ARCHIVE_FUNCTIONS(X)                                                                                  \
    X(archive_entry_filetype) X(archive_entry_free) X(archive_entry_hardlink) X(archive_entry_mtime)          \
    X(archive_entry_mtime_is_set) X(archive_entry_new) X(archive_entry_pathname) X(archive_entry_pathname_utf8) \
    X(archive_entry_set_filetype) X(archive_entry_set_hardlink) X(archive_entry_set_mtime)                    \
    X(archive_entry_set_pathname) X(archive_entry_set_perm) X(archive_entry_set_size)                         \
    X(archive_entry_set_symlink) X(archive_entry_size) X(archive_entry_symlink) X(archive_error_string)      \
    X(archive_format) X(archive_read_close) X(archive_read_data) X(archive_read_data_block)                   \
    X(archive_read_free) X(archive_read_new) X(archive_read_next_header) X(archive_read_open1)                \
    X(archive_read_open_filename) X(archive_read_set_callback_data) X(archive_read_set_read_callback)         \
    X(archive_read_set_seek_callback) X(archive_read_set_skip_callback) X(archive_read_support_filter_all)    \
    X(archive_read_support_filter_bzip2) X(archive_read_support_filter_compress)                              \
    X(archive_read_support_filter_gzip) X(archive_read_support_filter_lzma) X(archive_read_support_filter_xz) \
    X(archive_read_support_format_7zip) X(archive_read_support_format_all) X(archive_read_support_format_cab) \
    X(archive_read_support_format_cpio) X(archive_read_support_format_lha) X(archive_read_support_format_rar) \
    X(archive_read_support_format_rar5) X(archive_read_support_format_tar)                                    \
    X(archive_read_support_format_zip) X(archive_read_support_format_zip_seekable) X(archive_set_error)      \
    X(archive_write_close) X(archive_write_data) X(archive_write_free) X(archive_write_header)               \
    X(archive_write_new) X(archive_write_open_filename) X(archive_write_set_format_pax_restricted)            \
    X(archive_write_set_format_zip) X(archive_write_zip_set_compression_deflate) X(archive_entry_set_rdev)    \
    X(archive_entry_size_is_set) X(archive_filter_bytes) X(archive_filter_count) X(archive_format_name)      \
    X(archive_read_open_memory) X(archive_read_set_options) X(archive_read_open_fd)

namespace {

// Slot numbers, one for each name in the list and in its order: fn_archive_entry_filetype is 0,
// fn_archive_entry_free is 1, and fn_count, coming last, is the number of functions. A FORWARD
// line for a name missing from the list does not compile, since its fn_ constant does not exist.
enum ArchiveFunction : int {
#define ARCHIVE_ENUM(name) fn_##name,
    ARCHIVE_FUNCTIONS(ARCHIVE_ENUM)
#undef ARCHIVE_ENUM
    fn_count
};

// Built from the same list as the enum, so function_names[i] is the spelling of slot i; slot 0
// holds "archive_entry_filetype". Keeping both tied to one list is what stops a call from reaching
// another function's address.
const char* const function_names[fn_count] = {
#define ARCHIVE_NAME(name) #name,
    ARCHIVE_FUNCTIONS(ARCHIVE_NAME)
#undef ARCHIVE_NAME
};

// Addresses by slot, as untyped pointers. They may be used only while loaded is true, because a
// load that stopped halfway leaves the earlier slots filled and the later ones null.
void* functions[fn_count];
bool loaded = false;
bool tried = false;     // a library that is not there is not looked for at every call
// Empty until a load fails. archive_error_string hands out a pointer into this string, so that
// pointer holds only until the string is next changed or cleared.
std::string failure;    // why it is not there

// Opens the library and looks up every listed name, stopping at the first that is missing. Returns
// true only with the whole table filled; otherwise failure says why.
bool load() {
    // Set before anything can fail, so a failed attempt counts as well and is not repeated until
    // archive_library_forget.
    tried = true;
    // RTLD_LOCAL keeps the library's archive_* names out of the global scope, where this program
    // defines functions of the same names. RTLD_NOW resolves the library's own undefined symbols
    // here, so a broken dependency shows up as a failed load and not in the middle of an archive.
    void* handle = host_calls.dlopen(archive_library_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror reports the latest loader error and clears it, so it is read once, before any
        // other loader call. It may return null, hence the fallback text below.
        const char* why = host_calls.dlerror();
        failure = std::string(archive_library_name) + " cannot be loaded (" +
                  (why ? why : "not found") + "); install the Debian package libarchive13";
        return false;
    }
    for (int i = 0; i < fn_count; ++i) {
        // The lookup goes through the handle and not the default scope, which could find the
        // forwarder of the same name in this program and make it call itself.
        functions[i] = host_calls.dlsym(handle, function_names[i]);
        if (!functions[i]) {
            failure = std::string(archive_library_name) + " has no " + function_names[i] + ": too old a libarchive";
            return false;
        }
    }
    // Reached only after every slot has been filled; this flag is what lets the forwarders use the
    // table.
    loaded = true;
    return true;
}

// Gives slot f its real type. Fn must be the pointer type of that very function, which the macros
// ensure by taking both from one name, and the library must already be loaded.
template <typename Fn>
Fn real(ArchiveFunction f) {
    return reinterpret_cast<Fn>(functions[f]);
}

}  // namespace

// Loads on the first call and afterwards only reports the result. On failure the reason is copied
// to why, if given; on success why is left as it was.
bool archive_library_ready(std::string* why) {
    if (!loaded && !tried) load();
    if (!loaded && why) *why = failure;
    return loaded;
}

// Returns to the state before first use, so the next archive call or readiness check opens the
// library again, even after an earlier failure.
void archive_library_forget() {
    loaded = tried = false;
    failure.clear();
    for (void*& f : functions) f = nullptr;
}

// The argument fail is pasted in as an expression and evaluated only after the load attempt, so it
// can use what that attempt left behind. decltype(&name) does not call anything; it takes the
// signature from libarchive's header. args comes with its own parentheses and so forms the call.
#define FORWARD(ret, name, fail, params, args)                    \
    ret name params {                                             \
        if (!archive_library_ready()) return fail;                \
        return real<decltype(&name)>(fn_##name) args;             \
    }
// With no return value to carry a failure, a call without the library simply does nothing.
#define FORWARD_VOID(name, params, args)                          \
    void name params {                                            \
        if (archive_library_ready()) real<decltype(&name)>(fn_##name) args; \
    }

extern "C" {

// Without the library, functions returning a pointer give null and operations on an archive give
// ARCHIVE_FATAL, which is negative and so cannot pass for a byte count from archive_read_data.
// Callers thus meet an ordinary libarchive error. archive_error_string is the exception: it
// returns the load failure without looking at its argument, so the reason is available even when
// archive_read_new has just returned null.
FORWARD(__LA_MODE_T, archive_entry_filetype, 0, (struct archive_entry* e), (e))
FORWARD_VOID(archive_entry_free, (struct archive_entry* e), (e))
FORWARD(const char*, archive_entry_hardlink, nullptr, (struct archive_entry* e), (e))
FORWARD(time_t, archive_entry_mtime, 0, (struct archive_entry* e), (e))
FORWARD(int, archive_entry_mtime_is_set, 0, (struct archive_entry* e), (e))
FORWARD(struct archive_entry*, archive_entry_new, nullptr, (void), ())
FORWARD(const char*, archive_entry_pathname, nullptr, (struct archive_entry* e), (e))
FORWARD(const char*, archive_entry_pathname_utf8, nullptr, (struct archive_entry* e), (e))
FORWARD_VOID(archive_entry_set_filetype, (struct archive_entry* e, unsigned int type), (e, type))
FORWARD_VOID(archive_entry_set_hardlink, (struct archive_entry* e, const char* target), (e, target))
FORWARD_VOID(archive_entry_set_mtime, (struct archive_entry* e, time_t t, long ns), (e, t, ns))
FORWARD_VOID(archive_entry_set_pathname, (struct archive_entry* e, const char* name), (e, name))
FORWARD_VOID(archive_entry_set_perm, (struct archive_entry* e, __LA_MODE_T perm), (e, perm))
FORWARD_VOID(archive_entry_set_size, (struct archive_entry* e, la_int64_t size), (e, size))
FORWARD_VOID(archive_entry_set_symlink, (struct archive_entry* e, const char* target), (e, target))
FORWARD(la_int64_t, archive_entry_size, 0, (struct archive_entry* e), (e))
FORWARD(const char*, archive_entry_symlink, nullptr, (struct archive_entry* e), (e))
FORWARD(const char*, archive_error_string, failure.c_str(), (struct archive* a), (a))
FORWARD(int, archive_format, 0, (struct archive* a), (a))
FORWARD(int, archive_read_close, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(la_ssize_t, archive_read_data, ARCHIVE_FATAL, (struct archive* a, void* buf, size_t size), (a, buf, size))
FORWARD(int, archive_read_data_block, ARCHIVE_FATAL,
        (struct archive* a, const void** buf, size_t* size, la_int64_t* offset), (a, buf, size, offset))
FORWARD(int, archive_read_free, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(struct archive*, archive_read_new, nullptr, (void), ())
FORWARD(int, archive_read_next_header, ARCHIVE_FATAL, (struct archive* a, struct archive_entry** e), (a, e))
FORWARD(int, archive_read_open1, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_open_filename, ARCHIVE_FATAL, (struct archive* a, const char* name, size_t block),
        (a, name, block))
FORWARD(int, archive_read_set_callback_data, ARCHIVE_FATAL, (struct archive* a, void* data), (a, data))
FORWARD(int, archive_read_set_read_callback, ARCHIVE_FATAL, (struct archive* a, archive_read_callback* f), (a, f))
FORWARD(int, archive_read_set_seek_callback, ARCHIVE_FATAL, (struct archive* a, archive_seek_callback* f), (a, f))
FORWARD(int, archive_read_set_skip_callback, ARCHIVE_FATAL, (struct archive* a, archive_skip_callback* f), (a, f))
FORWARD(int, archive_read_support_filter_all, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_filter_bzip2, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_filter_compress, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_filter_gzip, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_filter_lzma, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_filter_xz, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_7zip, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_all, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_cab, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_cpio, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_lha, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_rar, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_rar5, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_tar, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_zip, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_read_support_format_zip_seekable, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_write_close, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(la_ssize_t, archive_write_data, ARCHIVE_FATAL, (struct archive* a, const void* buf, size_t size),
        (a, buf, size))
FORWARD(int, archive_write_free, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_write_header, ARCHIVE_FATAL, (struct archive* a, struct archive_entry* e), (a, e))
FORWARD(struct archive*, archive_write_new, nullptr, (void), ())
FORWARD(int, archive_write_open_filename, ARCHIVE_FATAL, (struct archive* a, const char* name), (a, name))
FORWARD(int, archive_write_set_format_pax_restricted, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_write_set_format_zip, ARCHIVE_FATAL, (struct archive* a), (a))
FORWARD(int, archive_write_zip_set_compression_deflate, ARCHIVE_FATAL, (struct archive* a), (a))

FORWARD_VOID(archive_entry_set_rdev, (struct archive_entry* e, dev_t dev), (e, dev))
FORWARD(int, archive_entry_size_is_set, 0, (struct archive_entry* e), (e))
FORWARD(la_int64_t, archive_filter_bytes, -1, (struct archive* a, int n), (a, n))
FORWARD(int, archive_filter_count, 0, (struct archive* a), (a))
FORWARD(const char*, archive_format_name, nullptr, (struct archive* a), (a))
FORWARD(int, archive_read_open_memory, ARCHIVE_FATAL, (struct archive* a, const void* buf, size_t size),
        (a, buf, size))
FORWARD(int, archive_read_set_options, ARCHIVE_FATAL, (struct archive* a, const char* options), (a, options))
FORWARD(int, archive_read_open_fd, ARCHIVE_FATAL, (struct archive* a, int fd, size_t block), (a, fd, block))

// The one with a format: the text is made here and handed on whole.
void archive_set_error(struct archive* a, int code, const char* format, ...) {
    // Checked before the text is made, since without the library there is no archive object to
    // carry the error.
    if (!archive_library_ready()) return;
    std::string text;
    va_list args;
    va_start(args, format);
    text_vformat(&text, format, args);
    va_end(args);
    // A variadic argument list cannot be passed on to another variadic function, so the finished
    // text goes through "%s". Used as the format itself, a text such as "50% done" would have its
    // percent sign read as a conversion.
    real<decltype(&archive_set_error)>(fn_archive_set_error)(a, code, "%s", text.c_str());
}

}  // extern "C"
