// What a drive's diskette must hold, as the floors above have checked it
// against a kit's signed list: each file's size and SHA-256. While a drive
// has them, every whole file this layer reads of it (dos_copy_file, and
// dos_read_checked for the kit's own texts) is hashed as it is read and
// used only when it matches; a file they do not name is not read at all.
// A copy may keep a private copy of what it read, which is then what the
// command processor extracts or starts in place of the copy it made on the
// target. The list itself, its signature and its reports are above
// (kit/signed_kit.h, files/kit_checks.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DosDigestFile {
    std::string path;  // from the drive's root, as DOS shows it: "\ZELVO\BASE.DAT"
    std::uint64_t size = 0;
    std::array<unsigned char, 32> sha256{};
};

// Set-up from above: the files the diskette now in `drive` holds. They
// stand only for that diskette. `strict` (a kit a trusted key signed):
// nothing else of the drive is read, also once another diskette is in,
// until they are given again; otherwise a file they do not name, or one
// of another diskette, is read as it is.
void dos_digests_expect(int drive, const std::vector<DosDigestFile>& files, bool strict);
// No drive has digests any more (the end of a run, tests).
void dos_digests_forget();
// True while `drive` has digests (of whichever diskette).
bool dos_digests_active(int drive);

// Why the last checked read failed.
enum DosDigestFault {
    DOS_DIGEST_OK,
    DOS_DIGEST_DIFFERS,   // its size or SHA-256 is not what was given
    DOS_DIGEST_UNLISTED,  // it is none of the files given (or another diskette is in)
};
struct DosDigestFinding {
    DosDigestFault fault = DOS_DIGEST_OK;
    std::string path;  // its full DOS path: "A:\ZELVO\BASE.DAT"
};
// The last fault, until dos_digests_clear_fault.
const DosDigestFinding& dos_digests_fault();
void dos_digests_clear_fault();

// The whole file `path` into *data, checked when its drive has digests,
// read once. At most `limit` bytes. 0, or -1 with dos_errno (and the
// fault noted for a file that is not as given: dos_errno 13, invalid data).
int dos_read_checked(const char* path, std::size_t limit, std::string* data);

// A private copy of the kit's file `full_path` (a full DOS path) whose
// bytes the caller has checked against its drive's digests, held for the
// file's use: dos_copy_file then copies from it inside the kernel, its
// listed digest standing for the copy's (nobody else can write it),
// instead of reading the kit again, and DOS_COPY_PRIVATE hands it on as
// the private copy that waits. The layer owns `fd` from here.
void dos_private_copy_hold(const std::string& full_path, int fd);
// Every held copy goes (another diskette is checked, the run ends).
void dos_private_copies_release();

// The private copy the last dos_copy_file with DOS_COPY_PRIVATE made, for
// the file open on `fd`: its descriptor (the layer's: not to be closed,
// positioned at its start) when `fd` is the copy that was made; -1 when no
// private copy waits; -2 when one waits but `fd` is another file (it was
// replaced since: not to be used).
int dos_private_copy_for(int fd);
// The private copy that waits goes.
void dos_private_copy_drop();
