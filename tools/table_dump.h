// The dBASE side of kitdump: "kitdump --table FILE" prints a table (a
// scrambled settings table too), "kitdump --version FILE ROW" the installed
// version a product table holds in a row, both through the installer's own
// table layer. kitdump.cpp dispatches here.
#pragma once

// argc and argv are the arguments after the option word ("--table" or
// "--version"); the kit key is already set from --kit-key. The
// result is kitdump's exit status: 0; 1 when the layer refuses the table
// (one line on standard error says why); 2 for a wrong call.
//
// --table FILE: the version byte, the date, the record count, the header
// and record lengths, one line per field (number, name, type letter,
// length, decimals), one line per record with its deletion flag and each
// field's text as stored, trailing blanks cut, fields split by '|'.
int kitdump_table(int argc, char** argv);
// --version FILE ROW: the number read_installed_version gives for the
// table and the row code (UTF-8, at most 4 characters), normalised as the
// control file's row code is (two characters and a blank, so "17" finds
// row "17 "): the version, 63 when there is no such table, -1.
int kitdump_version(int argc, char** argv);
