// The notes of what the run changed on its drives (dos.h, DosNote): the
// write routines of dos_files.cpp, dos_drives.cpp and dos_replace.cpp call
// dos_note once a change is made; a file written is noted at its close,
// with the size it then has. What the notes become is the hook's (the
// support log of run/); the record of what the run wrote
// (dos_written.cpp) gets them too.
#include <map>
#include <string>

#include "dos/dos_internal.h"
#include "dos/dos_written.h"
#include "host/host_calls.h"

void (*dos_note_hook)(const DosNote& note) = nullptr;

namespace {

struct OpenForWriting {
    std::string path;  // full DOS path
    bool existed;
    bool writes;
};
std::map<int, OpenForWriting> open_for_writing;

std::string full(const char* path) {
    std::string out;
    return path != nullptr && *path != '\0' && dos_full_path(path, &out) == 0 ? out : std::string(path ? path : "");
}

}  // namespace

void dos_note(DosNoteKind kind, const char* path, const char* to, long long size, bool to_existed) {
    if (dos_note_hook == nullptr && !dos_written_on()) return;
    std::string from_full = full(path), to_full = full(to);
    dos_written_change(kind, from_full, to_full, to_existed, size);
    if (dos_note_hook != nullptr) dos_note_hook(DosNote{kind, from_full.c_str(), to_full.c_str(), size});
}

void dos_note_opened(int fd, const char* path, bool existed, bool writes) {
    if (dos_note_hook == nullptr && !dos_written_on()) return;
    std::string path_full = full(path);
    dos_written_opened(fd, path_full, existed, writes);
    open_for_writing[fd] = OpenForWriting{path_full, existed, writes};
}

int dos_close_host(int fd, bool wrote) {
    auto it = open_for_writing.find(fd);
    if (it != open_for_writing.end()) {
        struct stat st {};
        long long size = host_calls.fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
        OpenForWriting noted = it->second;
        open_for_writing.erase(it);
        dos_written_closed(fd, size);
        if ((noted.writes || wrote) && dos_note_hook != nullptr)
            dos_note_hook(DosNote{noted.existed ? DOS_NOTE_FILE_REWRITTEN : DOS_NOTE_FILE_MADE, noted.path.c_str(), "",
                                  size});
    }
    return host_calls.close(fd);
}
