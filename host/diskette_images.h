// Diskette images as diskettes of a drive (--drive A=disk1.img:disk2.img):
// an image of a FAT diskette of the formats from 360 KB to 2.88 MB is
// checked by its size and boot sector, then read through mtools into a
// private, read-only directory of its own in the run's folder, which the drive table
// maps as it maps any diskette folder. Images are never written; the
// directories go at every end of the run. The drive table is
// dos_drives.cpp's, the options that name the images cli/'s.
#pragma once

#include <string>

// True when `path` names a regular file: a diskette image, not a folder.
bool diskette_image_given(const std::string& path);

// Checks that the regular file `path` is an image of a FAT diskette of
// one of the formats (by its size and its boot sector's layout). 0, or -1
// with *why (English, one line).
int diskette_image_check(const std::string& path, std::string* why);

// Reads the image `path` into a fresh private directory in the run's
// folder, every name as mtools gives it, made read-only. 0 with
// *dir set, or -1 with *why (mtools' own complaint for a damaged image).
// A run that a signal asks to end stops the reading.
int diskette_image_unpack(const std::string& path, std::string* dir, std::string* why);

// True when `dir` (canonical) is one of the directories
// diskette_image_unpack made: a private copy, never written (a dry run
// lays no overlay over it).
bool diskette_image_folder(const std::string& dir);

// Removes every directory diskette_image_unpack made. Runs at every end
// (by exit, and before a signal ends the run); harmless twice, and in a
// process that did not make them (a child after fork).
void diskette_images_remove();
