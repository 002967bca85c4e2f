// The install loop: one walk over the control file's entry table that makes
// each directory entry's directory (month and year directories named from
// "paths.dbf"), asks for the next diskette when a file is not on the one in
// the drive, and unpacks archives or copies plain files as the entry's
// policy and the kit's variant say. Copying and unpacking are
// files/file_copy's, the diskette prompts files/disk_checks'.
#pragma once

// One step of the run, after the target analysis. Returns when every entry
// has been handled; every failure ends the run with a fatal report.
void run_install_loop();
