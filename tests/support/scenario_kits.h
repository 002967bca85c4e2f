// The manifests of kits that more than one scenario test installs, each
// test writing the payload its checks need. Kits of one test stay in it.
#pragma once

#include <string>

// The sample kit of examples/zelvo, its payload paths made absolute.
std::string sample_kit_manifest();

// The component files an archive of a kit may hold, which the installer
// puts into the drive's root (a workstation's too).
extern const char* const kComponentFiles[8];

// One control file, everything on one diskette: ZELVO.EXE in \ZELVO\.
extern const char* const kSmallKitManifest;
// The network kit: the top directory with the server file, and the shared
// directories DATA\ and BUF\; a server's PATHS.DBF naming the server disk
// makes each workstation install only the top and the shared directories.
extern const char* const kNetworkKitManifest;
// The payroll kit (stand55z.dbf), whose update over a version below 9.6
// keeps the previous version: ZARP.DAT from payload/upd.
extern const char* const kPayrollKitManifest;
// Two archives that are programs, run in the sandbox: base.dat with Y,
// and keep.let with N (it keeps what base.dat made).
extern const char* const kProgramsKitManifest;
