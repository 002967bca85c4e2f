// Moving the distribution's files onto the target drive: a plain file into
// the installation root, an archive unpacked into the directory being
// installed, and the component files into the root of the target drive.
// Drives and directories come from install_state; failures of an archive,
// of a plain copy's writing and of a component file are reported (and end
// the run), the rest goes on silently.
#pragma once

#include <set>
#include <string>

// Copies the distribution file `name` from source_dir into the installation
// root, unless a file of that name is already there. In chunks of at most
// 64000 bytes, sized by the DOS layer's free memory; logs "file ... copied".
// A missing source, no buffer or no destination: nothing copied, nothing
// said. A write that falls short removes the partial file and reports
// 0x00B (fatal).
void copy_distribution_file(const char* name);

// Copies the archive `name` into entry_dir on the target drive (made
// current by the caller), runs it with every question answered by
// `answer` ('Y' or 'N') and removes it again. Returns only on success;
// a failed copy (0x00B) or unpack (0x007) ends the run.
void unpack_archive(const char* name, char answer);

// Copies the component files from the installation root `root` (a path
// without drive, ending with a backslash) into the root of the target
// drive; the initial set only when "zelvo.ins" is not there yet. Non-zero
// when the initial set was skipped. A file missing in the root is passed
// over in silence; one that cannot be written at the destination (a full
// disk, a read-only file) is reported as 0x00B with its name (fatal), and
// the old file stays whole until the new one takes its place. With
// `only` (full DOS paths), the files outside it are left as they are.
int install_component_files(const char* root, const std::set<std::string>* only = nullptr);

// True when `name` (a file name without directory, any letter case) is one
// of the component files install_component_files writes into the root.
bool component_file_name(const char* name);
