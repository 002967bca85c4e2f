// mkkit's output folder: the kit is built in a folder of its own beside
// it and moved in only once it is whole and checked, so that a build that
// fails leaves the output folder as it was (a kit there before included).
// What goes into the kit is kit_layout's.
#pragma once

#include <string>

struct KitOutput {
    std::string outdir;   // as given
    std::string folder;   // the folder the kit is built in, beside outdir
    std::string created;  // the first folder above outdir that was made for it
    bool force = false;   // DISKn folders already in outdir are replaced
};

// Checks the output folder (a folder, empty unless `force`) and makes the
// building folder beside it. 0, or -1 with *error set and nothing made.
int kit_output_begin(const std::string& outdir, bool force, KitOutput* out, std::string* error);

// Moves the built DISKn folders into the output folder (replacing the old
// ones there) and removes the building folder. 0, or -1 with *error set.
int kit_output_commit(KitOutput* out, std::string* error);

// Removes the building folder and whatever was made for it.
void kit_output_abandon(KitOutput* out);
