// The receipt of a run (run/receipt.h), written at its commit: on the
// drive under the journal before the commit record, so that a run killed
// at any moment leaves the old receipt or the new one; on the host as a
// copy that takes its place once the commit is done. Reading receipts
// back is receipt_read.h's.
#pragma once

// Before the commit: the receipt built from what the run wrote and the
// old receipt, written in its directory, and the host's new copy staged
// (not in a dry run). A drive copy that cannot be written ends the run
// as a failed write does.
void receipt_write_at_commit();
// After the commit: the host's staged copy takes the old one's place.
void receipt_settle();
// A run rolled back gives its staged copy up.
void receipt_unstage();
