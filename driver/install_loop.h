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

// Writes the decimal digits of `number` (a minus sign first when negative)
// over the last characters of `name`, the last digit on the last
// character; the name keeps its length. Digits that do not fit are the
// leading ones and are dropped: "M01" with 5 gives "M05", "G1999" with
// 2000 gives "G2000", "X9" with 2000 gives "00".
void patch_number_suffix(char* name, int number);
