// The output folder of mkkit and the folder beside it that a kit is built
// in: made with a name of its own (".KIT.mkkit-XXXXXX"), emptied into the
// output folder when the kit is whole, removed when it is not.
#include "tools/kit_output.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/manifest.h"

namespace fs = std::filesystem;

namespace {

bool is_disk_folder(const std::string& name) {
    if (name.size() < 5) return false;
    if (kit_upper(name.substr(0, 4)) != "DISK") return false;
    for (std::size_t i = 4; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The output folder as a path whose last part is its own name ("kit/" and
// "." included).
fs::path output_path(const std::string& outdir) {
    std::error_code ec;
    fs::path p = fs::absolute(outdir, ec).lexically_normal();
    while (!p.has_filename() && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
    return p;
}

}  // namespace

int kit_output_begin(const std::string& outdir, bool force, KitOutput* out, std::string* error) {
    *out = KitOutput{outdir, "", "", force};
    fs::path target = output_path(outdir);
    std::error_code ec;
    if (fs::exists(target, ec)) {
        if (!fs::is_directory(target, ec)) {
            *error = outdir + " is not a folder";
            return -1;
        }
        if (!fs::is_empty(target, ec) && !force) {
            *error = outdir + " is not empty (--force replaces its DISK folders)";
            return -1;
        }
    }
    fs::path parent = target.parent_path();
    if (!fs::exists(parent, ec)) {
        fs::path first = parent;
        while (first.has_parent_path() && first != first.parent_path() && !fs::exists(first.parent_path(), ec))
            first = first.parent_path();
        if (!fs::create_directories(parent, ec)) {
            *error = parent.string() + ": " + ec.message();
            return -1;
        }
        out->created = first.string();
    }
    std::string name = (parent / ("." + target.filename().string() + ".mkkit-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
        *error = "cannot make a folder to build in beside " + outdir + ": " + std::generic_category().message(errno);
        kit_output_abandon(out);
        return -1;
    }
    out->folder = name;
    return 0;
}

int kit_output_commit(KitOutput* out, std::string* error) {
    fs::path target = output_path(out->outdir);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        *error = out->outdir + ": " + ec.message();
        return -1;
    }
    // The old kit goes only now that the new one is whole.
    std::vector<fs::path> old;
    for (const fs::directory_entry& e : fs::directory_iterator(target, ec)) {
        std::string name = e.path().filename().string();
        if (is_disk_folder(name)) old.push_back(e.path());
    }
    for (const fs::path& p : old) {
        fs::remove_all(p, ec);
        if (ec) {
            *error = p.string() + ": " + ec.message();
            return -1;
        }
    }
    std::vector<fs::path> built;
    for (const fs::directory_entry& e : fs::directory_iterator(out->folder, ec)) built.push_back(e.path());
    for (const fs::path& p : built) {
        fs::rename(p, target / p.filename(), ec);
        if (ec) {
            *error = (target / p.filename()).string() + ": " + ec.message();
            return -1;
        }
    }
    fs::remove_all(out->folder, ec);
    out->folder.clear();
    out->created.clear();
    return 0;
}

void kit_output_abandon(KitOutput* out) {
    std::error_code ec;
    if (!out->folder.empty()) fs::remove_all(out->folder, ec);
    if (!out->created.empty()) fs::remove_all(out->created, ec);
    out->folder.clear();
    out->created.clear();
}
