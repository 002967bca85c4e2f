// libFuzzer harness of the in-process extractor: the input is an archive
// (any format libarchive reads, any stub in front), unpacked by the command
// processor into C:\WORK on a drive mapped onto a private temporary folder.
// After each run nothing may exist beside the drive's folder, and nothing
// inside it may be a link or a name DOS cannot show. Inputs that would be
// started as host programs (ELF, "#!") are passed over; a DOS program (an
// "MZ" file that is no archive) finds no DOS emulator, so it is refused at
// once instead of run.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "shell/command.h"

namespace {

std::string folder;

void remove_below(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0700);
            remove_below(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
    closedir(d);
}

// Aborts when the tree below `dir` holds a link or a special file.
void check_tree(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) abort();
        if (S_ISDIR(st.st_mode))
            check_tree(p);
        else if (!S_ISREG(st.st_mode))
            abort();
    }
    closedir(d);
}

// Aborts when the folder holds anything but the drive's directory.
void check_nothing_beside() {
    DIR* d = opendir(folder.c_str());
    if (!d) abort();
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "c") abort();
    }
    closedir(d);
}

void put_file(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char templ[] = "/tmp/fuzz_archive_XXXXXX";
    if (!mkdtemp(templ)) abort();
    folder = templ;
    std::atexit([] {
        remove_below(folder);
        rmdir(folder.c_str());
    });
    mkdir((folder + "/c").c_str(), 0700);
    dos_reset_drives();
    if (dos_map_drive(2, {folder + "/c"}) != 0) abort();
    host_calls.stat = [](const char* path, struct stat* st) {
        if (std::strstr(path, "dosbox") != nullptr) {
            errno = ENOENT;
            return -1;
        }
        return ::stat(path, st);
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == '#' && data[1] == '!') return 0;
    if (size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0) return 0;
    remove_below(folder + "/c");
    mkdir((folder + "/c/WORK").c_str(), 0700);
    put_file(folder + "/c/WORK/PACK.EXE", data, size);
    put_file(folder + "/c/WORK/ECHO.ECH", "Y\r\n", 3);
    dos_set_drive(2);
    if (dos_chdir("\\WORK") != 0) abort();
    if (dos_reopen_stdout("C:\\LOG.TXT", "wt") != 0) abort();
    run_command("PACK.EXE<< ECHO.ECH");
    dos_reset_stdout();
    dos_close_all_files();
    check_nothing_beside();
    check_tree(folder + "/c");
    return 0;
}
