// --verify ROOT: the installation's receipt compared with the drives, as
// rpm -V compares its database with the files. One line per difference,
// or one JSON document (--plan-format json); nothing is written on any
// drive. The receipt and its trust are receipt_use.h's.
#pragma once

// The status: 0 when everything is as installed, 10 when something
// differs, 11 without a receipt, 4 for a refused receipt or a drive that
// holds a journal left behind, 12 for one another run holds, 8 when the
// report could not be written.
int run_verify();
