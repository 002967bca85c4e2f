// What a diskette image's FAT says its files are, checked before mtools
// copies them: every file and folder's cluster chain inside the image,
// no cluster in two chains (thousands of entries sharing one chain would
// unpack a 1.44 MB image to gigabytes), no chain that runs in a loop, and
// the files' sizes together no more than the image itself. The size and
// boot sector checks, and the reading through mtools, are
// diskette_images.cpp's.
#pragma once

#include <string>

// Checks the image `image` (its whole bytes; its boot sector already
// found to be a FAT diskette's). 0, or -1 with *why (one line, English).
int diskette_fat_check(const std::string& image, std::string* why);
