// Reading a whole host file, for the kit tools (manifests, payload files,
// kit files, tables). The installer itself reads files only through
// platform/.
#pragma once

#include <string>

// The bytes of the file at `path` into *bytes. false when it cannot be
// opened or read (a directory, say); *bytes is then undefined.
bool read_whole_file(const std::string& path, std::string* bytes);
