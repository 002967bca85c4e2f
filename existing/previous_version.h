// Keeping the previous version of the payroll package before an update over
// a version below 9.6: the installation root (and the server data and the
// personnel directory when they lie elsewhere) copied to a save directory,
// the copy's path settings cleared, and the year directories of earlier
// years removed. The tree walks are files/tree_ops'; the settings reads
// dbf/settings'.
#pragma once

// Asks with the save dialog whether to keep the previous version and does
// it. 0, or the code of the step that failed: 0x213 a current year below
// 1900, 0x214 no room for a copy, 0x20F the root not copied, 0x210 the
// server data not copied, 0x211 the personnel data not copied, 0x212 old
// year directories not removed. Expects, and on 0 leaves, the target drive
// current in the installation root.
int preserve_previous_version();
