// Kits for scenario tests: a manifest written into a temporary folder and
// laid onto diskettes by the real mkkit, plus a target drive C: beside it.
#pragma once

#include <string>
#include <vector>

struct KitFixture {
    std::string dir;  // the test's folder: manifest, payload/, kit/, c/

    // Makes dir with an empty drive folder c/. false when it cannot.
    bool create(const std::string& tag);
    void remove();

    // Writes `manifest` (UTF-8) and runs mkkit on it into dir/kit; false with
    // mkkit's complaint in *why.
    bool build(const std::string& manifest, std::string* why = nullptr,
               const std::vector<std::string>& mkkit_options = {});

    std::string disk(int n) const;  // dir/kit/DISKn
    std::string drive_c() const { return dir + "/c"; }
    // The host options that map the diskettes as a changer on A: and c/ on C:.
    std::vector<std::string> drive_options() const;
};

// Writes `text` scrambled with the default kit key, as mkkit would.
void write_scrambled_file(const std::string& path, std::string text);
