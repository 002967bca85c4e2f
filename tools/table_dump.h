// The dBASE side of kitdump: "kitdump --table FILE" prints a table (a
// scrambled settings table too), "kitdump --version FILE ROW" the installed
// version a product table holds in a row. kitdump.cpp dispatches here; the
// table layer's owner fills these in.
#pragma once

// argc and argv are the arguments after the option word ("--table" or
// "--version"); host_options.kit_key is already set from --kit-key. The
// result is kitdump's exit status.
int kitdump_table(int argc, char** argv);
int kitdump_version(int argc, char** argv);
