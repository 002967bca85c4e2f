// What a signed kit's checks (kit/signed_kit.h) mean for the run. With a
// trusted key (or --require-signature) a fault refuses the kit: one line
// on standard error, status 9, and the run ends, rolled back when it had
// begun. Without one, a kit that has SIGNED.LST still has its digests
// checked, and a file that differs is a damaged diskette: 0x00B with the
// file's name, and the cause in the host's lines. A kit without the list
// installs as ever.
#pragma once

// Diskette 1 at the start, before anything is drawn or written: the
// signature and the list, and its files. A refusal ends the run here.
void kit_checks_open();

// The DOS program's check of diskette 1, once the log is open: the damage
// that kit_checks_open found without a required signature is reported
// now, as the DOS layer would report a copy that failed.
void kit_checks_disk_one();

// Before a file of the source drive is used: the diskette now in it is
// checked against the list, once for each time another is in, as the
// diskette that the list says holds `name`.
void kit_checks_source(const char* name);

// After a kit text, a copy or an unpack failed: when a checked read of the
// kit is why (dos_digests_fault), the run ends by that; otherwise this
// returns and the caller reports its own failure.
void kit_checks_failed();
