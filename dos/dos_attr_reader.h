// The attributes of many files read one after another, as a listing of
// what a run wrote reads them: files in few directories, each directory's
// in a row. The reading itself is dos_attr.cpp's, as dos_get_attr's is.
#pragma once

// As dos_get_attr, for full DOS paths: the directory of the last file
// read stays open, so that the next file in it costs no walk to it.
// 0, or -1 with dos_errno.
int dos_get_attr_next(const char* path, unsigned* attr);
// Lets go of the directory held.
void dos_get_attr_done();
