// Archives that unpack to far more than they hold or say, made by the test
// itself: small on disk, written in a fraction of a second, never
// unpacked to their end by code that works. Made by Debian's
// /usr/bin/python3 (zipfile's own formats, zlib, bz2) and by lha.
#pragma once

#include <cstdint>
#include <string>

// A ZIP of one entry NAME whose data inflates to `real` zero bytes while
// its headers declare `declared`. `method` "deflate" or "bzip2"; a bzip2
// stream of repeated blocks makes gigabytes out of a few kilobytes (its
// CRC is not made right: nothing may read it to the end; a deflated
// one's is). 0, or -1 with *why set.
int write_zip_bomb(const std::string& path, const std::string& method, const std::string& name, uint64_t real,
                   uint64_t declared, std::string* why);

// An LHA archive (-lh5-, header level 1) of one entry NAME of `real` zero
// bytes, its header then made to declare `declared`. The zeros pass
// through a file of `real` bytes beside `path`, so keep `real` to a few
// megabytes. 0, or -1 with *why set.
int write_lha_bomb(const std::string& path, const std::string& name, uint64_t real, uint64_t declared,
                   std::string* why);

// A gzip- or bzip2-compressed tar ("gzip", "bzip2") whose first entry NAME
// declares `declared` bytes, followed by a megabyte of its zeros and cut
// there. 0, or -1 with *why set.
int write_tar_bomb(const std::string& path, const std::string& filter, const std::string& name, uint64_t declared,
                   std::string* why);

// A bzip2 tar (two bzip2 streams, as libarchive reads them) of one entry
// NAME of zeros that declares its size honestly: a few hundred bytes on
// disk that take seconds to read through. `zeros` is rounded to blocks of
// 45,000,000; the entry's size is returned (0 when it cannot be made, with
// *why set).
uint64_t write_long_tar(const std::string& path, const std::string& name, uint64_t zeros, std::string* why);
