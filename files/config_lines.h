// The lines the package needs in C:\AUTOEXEC.BAT and C:\CONFIG.SYS: a
// missing line is added at the start of the file, a line with a smaller
// number is raised, anything else is left alone. Nothing is shown or
// logged; no memory for the edit is 0x101, a new text that does not fit
// the disk 0x00B with the file as its detail (both fatal).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Checks "c:\autoexec.bat" and then "c:\config.sys".
void update_system_files();

// Makes sure the file `path` holds the `lines` (a list ended by a null
// pointer). A missing file is created; a hidden or system file becomes a
// normal one; a read-only file is left unchanged. The file is replaced
// whole (a new file beside it, then a rename), so a failed write leaves
// the old one as it was (and a full disk ends the run, 0x00B).
void update_system_file(const char* const* lines, const char* path);

// Sets back lines an installation set in the file `path`, given as (old,
// new) whole lines, old "" for a line it added: where a line reads as it
// was set, an added one goes and a raised one gets its old text back; a
// line changed since is left alone (false in *back). A file the
// installation made (`made`) that then holds nothing else goes. Every
// other line, and the file's line ends and byte-order mark, stay as they
// are. 0, or -1 with dos_errno when the file cannot be rewritten.
int restore_system_file(const char* path, const std::vector<std::pair<std::string, std::string>>& lines, bool made,
                        std::vector<bool>* back);

// A file's text while it is edited: `length` bytes in a block of
// `capacity` bytes.
struct HeldText {
    char* data;
    std::size_t length;
    std::size_t capacity;
};

// Replaces the part of the line at `place` (up to the next CR or LF) by `line`
// when the old part's number is smaller than the line's; text->length is
// updated, and the block grows when it must.
void update_setting_line(HeldText* text, std::size_t place, const char* line);
