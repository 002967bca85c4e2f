// Payload folders of a kit become ZIP archives, written with libarchive.
#pragma once

#include <string>

// Writes everything below the host folder `folder` as a ZIP archive at
// `archive`: directories and files with their paths below the folder,
// sorted by name, each name a DOS 8.3 name, dates as the files carry them.
// 0, or -1 with *error set (the archive may then be incomplete).
int zip_folder(const std::string& folder, const std::string& archive, std::string* error);
