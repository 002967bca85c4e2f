// Laying a kit onto diskette folders and writing it: what goes on diskette
// 1, the order of the rest, the capacity of a diskette, and the files
// themselves (the installer copied, the control files and "scen.set"
// scrambled, payload folders zipped, payload files copied).
#include "tools/kit_layout.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "kit/scramble.h"
#include "kit/signed_list.h"
#include "tools/kit_signing.h"
#include "tools/kit_zip.h"

namespace fs = std::filesystem;

namespace {

// One file to be written.
struct KitItem {
    std::string name;     // upper-case DOS name
    uint64_t size = 0;
    std::string host;     // copied from this host file, or
    std::string bytes;    // written from these bytes
    bool executable = false;
    bool counted = true;  // takes room on its diskette
};

uint64_t clusters(uint64_t size) { return (size + 511) / 512 * 512; }

// The bytes of a signed kit's two files while the layout only reserves
// their room.
const std::string kSignedPlaceholder = std::string("\0signed", 7);

// "\DIST\SUB" of the distribution directory's names, "" for the root.
std::string dist_path(const std::vector<std::string>& dist) {
    std::string s;
    for (const std::string& p : dist) s += "\\" + p;
    return s;
}

std::string scrambled(std::string text) {
    scramble_bytes(text.data(), text.size());
    return text;
}

bool split_distribution(const std::string& dist, std::vector<std::string>* parts, std::string* error) {
    std::string part;
    for (std::size_t i = 0; i <= dist.size(); ++i) {
        if (i == dist.size() || dist[i] == '\\') {
            if (!part.empty()) {
                if (!is_dos_name(part)) {
                    *error = "distribution directory: \"" + part + "\" is not a DOS 8.3 name";
                    return false;
                }
                parts->push_back(kit_upper(part));
            }
            part.clear();
        } else {
            part += dist[i];
        }
    }
    return true;
}

struct Builder {
    const KitManifest& kit;
    const KitBuildOptions& options;
    fs::path staging;
    std::map<std::string, const ManifestPayload*> payloads;  // by upper-case name
    std::string* error;
    std::map<std::string, KitItem> resolved;  // each payload zipped or looked at once

    fs::path source_of(const ManifestPayload& p) const {
        fs::path source(p.source);
        return source.is_absolute() || options.manifest_dir.empty() ? source : fs::path(options.manifest_dir) / source;
    }

    // The payload as a file ready to be written: zipped, or looked at.
    bool resolve(const ManifestPayload& p, KitItem* item) {
        auto done = resolved.find(kit_upper(p.name));
        if (done != resolved.end()) {
            *item = done->second;
            return true;
        }
        if (!make(p, item)) return false;
        resolved[item->name] = *item;
        return true;
    }

    bool make(const ManifestPayload& p, KitItem* item) {
        item->name = kit_upper(p.name);
        fs::path source = source_of(p);
        std::error_code ec;
        if (p.folder) {
            fs::path archive = staging / item->name;
            std::string why;
            if (zip_folder(source.string(), archive.string(), &why) != 0) {
                *error = "line " + std::to_string(p.line) + ": payload " + p.name + ": " + why;
                return false;
            }
            item->host = archive.string();
        } else {
            if (!fs::is_regular_file(source, ec)) {
                *error = "line " + std::to_string(p.line) + ": payload " + p.name + ": " + source.string() +
                         " is not a file";
                return false;
            }
            item->host = source.string();
        }
        item->size = fs::file_size(item->host, ec);
        if (ec) {
            *error = item->host + ": " + ec.message();
            return false;
        }
        return true;
    }
};

bool write_item(const fs::path& dir, const KitItem& item, std::string* error) {
    fs::path target = dir / item.name;
    std::error_code ec;
    if (!item.host.empty()) {
        fs::copy_file(item.host, target, fs::copy_options::overwrite_existing, ec);
    } else {
        std::ofstream out(target, std::ios::binary);
        out.write(item.bytes.data(), static_cast<std::streamsize>(item.bytes.size()));
        if (!out) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec)
        fs::permissions(target, item.executable ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace, ec);
    if (ec) {
        *error = target.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Diskette 1: the installer, the kit's own files (control files and
// "scen.set", scrambled), the files of the disk-one lists and the payloads
// that no entry names. Their names go into *placed.
bool first_diskette(Builder& b, const std::set<std::string>& in_table, std::vector<KitItem>* first,
                    std::set<std::string>* placed) {
    const KitManifest& kit = b.kit;
    std::string* error = b.error;
    auto add_first = [&](KitItem item) {
        placed->insert(item.name);
        first->push_back(std::move(item));
    };
    for (const char* generated : {"START.EXE", "SCEN.SET"})
        if (b.payloads.count(generated)) {
            *error = "payload " + std::string(generated) + ": mkkit writes that file itself";
            return false;
        }
    std::error_code ec;
    KitItem installer;
    installer.name = "START.EXE";
    installer.host = b.options.installer;
    installer.size = fs::file_size(b.options.installer, ec);
    installer.executable = true;
    installer.counted = false;  // the host program stands for a DOS program of a few dozen KB
    add_first(installer);
    for (const ManifestControl& c : kit.controls) {
        if (b.payloads.count(kit_upper(c.file_name))) {
            *error = "payload " + c.file_name + ": mkkit writes that control file itself";
            return false;
        }
        KitItem item;
        item.name = kit_upper(c.file_name);
        item.bytes = scrambled(control_text(c));
        item.size = item.bytes.size();
        add_first(item);
    }
    if (kit.scenario.present) {
        KitItem item;
        item.name = "SCEN.SET";
        item.bytes = scrambled(scenario_text(kit.scenario));
        item.size = item.bytes.size();
        add_first(item);
    }
    for (const ManifestControl& c : kit.controls)
        for (const std::string& name : c.disk1) {
            std::string up = kit_upper(name);
            if (placed->count(up) || !b.payloads.count(up)) continue;
            KitItem item;
            if (!b.resolve(*b.payloads[up], &item)) return false;
            add_first(item);
        }
    for (const ManifestPayload& p : kit.payloads) {
        std::string up = kit_upper(p.name);
        if (placed->count(up) || in_table.count(up)) continue;
        KitItem item;
        if (!b.resolve(p, &item)) return false;
        add_first(item);
    }
    return true;
}

// The file entries of every control block in table order, each once.
std::vector<std::string> table_order(const KitManifest& kit, std::set<std::string>* in_table) {
    std::vector<std::string> table;
    for (const ManifestControl& c : kit.controls)
        for (const ManifestEntry& e : c.entries)
            if ((e.flags & 0x4000) != 0 && in_table->insert(kit_upper(e.name)).second) table.push_back(kit_upper(e.name));
    return table;
}

// The entry tables' files after diskette 1, a diskette filled before the
// next is begun; base is the room the distribution directory takes.
bool fill_diskettes(Builder& b, const std::vector<std::string>& table, uint64_t base, uint64_t capacity,
                    std::set<std::string>* placed, std::vector<std::vector<KitItem>>* disks) {
    uint64_t used = base;
    for (KitItem& item : disks->front())
        if (item.counted) used += clusters(item.size);
    if (used > capacity) {
        *b.error = "diskette 1 cannot hold START.EXE, the control files and the disk-one files" +
                   std::string(b.options.signed_kit ? ", SIGNED.LST and SIGNED.SIG" : "") + " (" +
                   std::to_string(used) + " bytes of " + std::to_string(capacity) + ")";
        return false;
    }
    for (const std::string& name : table) {
        if (placed->count(name) || !b.payloads.count(name)) continue;
        KitItem item;
        if (!b.resolve(*b.payloads[name], &item)) return false;
        uint64_t need = clusters(item.size);
        if (need + base > capacity) {
            *b.error = name + " (" + std::to_string(item.size) + " bytes) is larger than a diskette of " +
                       std::to_string(capacity) + " bytes";
            return false;
        }
        if (used + need > capacity) {
            disks->emplace_back();
            used = base;
        }
        used += need;
        placed->insert(name);
        disks->back().push_back(std::move(item));
    }
    return true;
}

// The diskette folders DISK1, DISK2... of outdir, each with the
// distribution directory, and their files.
bool write_diskettes(const fs::path& outdir, const std::vector<std::string>& dist,
                     const std::vector<std::vector<KitItem>>& disks, KitLayout* layout, std::string* error) {
    std::error_code ec;
    layout->diskettes.clear();
    for (std::size_t k = 0; k < disks.size(); ++k) {
        fs::path dir = outdir / ("DISK" + std::to_string(k + 1));
        for (const std::string& part : dist) dir /= part;
        fs::create_directories(dir, ec);
        if (ec) {
            *error = dir.string() + ": " + ec.message();
            return false;
        }
        layout->diskettes.emplace_back();
        for (const KitItem& item : disks[k]) {
            if (!write_item(dir, item, error)) return false;
            layout->diskettes.back().push_back({item.name, item.size, item.counted});
        }
    }
    return true;
}

// What a signed kit's list names of a layout: every file, diskette by
// diskette, under its path from the root.
std::vector<SignedKitFile> listed_files(const std::vector<std::vector<KitItem>>& disks,
                                        const std::vector<std::string>& dist) {
    std::vector<SignedKitFile> files;
    for (std::size_t k = 0; k < disks.size(); ++k)
        for (const KitItem& item : disks[k])
            if (item.bytes != kSignedPlaceholder)
                files.push_back({static_cast<int>(k + 1), dist_path(dist) + "\\" + item.name, item.size});
    return files;
}

// Diskette 1 as given, then the entry files. A signed kit's two files
// take their room on diskette 1 first; their size depends on the layout
// (the diskette numbers), so it is laid out again until the room it was
// given is the room they take.
bool lay_out(Builder& b, const std::vector<KitItem>& first, const std::set<std::string>& first_placed,
             const std::vector<std::string>& table, const std::vector<std::string>& dist, uint64_t base,
             uint64_t capacity, std::vector<std::vector<KitItem>>* disks) {
    uint64_t list_size = 0, signature_size = 0;
    for (int round = 0; round < 8; ++round) {
        std::set<std::string> placed = first_placed;
        disks->assign(1, first);
        if (b.options.signed_kit) {
            for (auto [name, size] : {std::pair{SIGNED_LIST_NAME, list_size}, {SIGNED_SIGNATURE_NAME, signature_size}}) {
                KitItem item;
                item.name = name;
                item.size = size;
                item.bytes = kSignedPlaceholder;
                disks->front().push_back(item);
            }
        }
        if (!fill_diskettes(b, table, base, capacity, &placed, disks)) return false;
        if (!b.options.signed_kit) return true;
        uint64_t lst = signed_list_size(b.options.release, listed_files(*disks, dist));
        uint64_t sig = signature_file_size(b.options.trusted_comment);
        if (clusters(lst) == clusters(list_size) && sig == signature_size && lst == list_size) return true;
        list_size = lst;
        signature_size = sig;
    }
    *b.error = "the kit's layout does not settle with room for SIGNED.LST";
    return false;
}

}  // namespace

int build_kit(const KitManifest& kit, const std::string& outdir_text, const KitBuildOptions& options, KitLayout* layout,
              std::string* error) {
    uint64_t capacity = options.diskette_bytes != 0 ? options.diskette_bytes
                        : kit.diskette_bytes != 0  ? kit.diskette_bytes
                                                   : DISKETTE_DEFAULT_BYTES;
    std::vector<std::string> dist;
    if (!split_distribution(kit.distribution, &dist, error)) return -1;
    uint64_t base = dist.size() * 512;

    std::error_code ec;
    if (!fs::is_regular_file(options.installer, ec)) {
        *error = "no installer at " + options.installer + " (build it, or name one with --installer)";
        return -1;
    }

    fs::path outdir(outdir_text);
    Builder b{kit, options, outdir / ".mkkit-staging", {}, error, {}};
    fs::create_directories(b.staging, ec);
    // The zipped payloads wait here until they are laid out; gone at the end.
    struct StagingGuard {
        fs::path path;
        ~StagingGuard() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } guard{b.staging};
    for (const ManifestPayload& p : kit.payloads) b.payloads[kit_upper(p.name)] = &p;

    std::set<std::string> in_table;
    std::vector<std::string> table = table_order(kit, &in_table);
    std::set<std::string> first_placed;
    std::vector<KitItem> first;
    if (!first_diskette(b, in_table, &first, &first_placed)) return -1;
    std::vector<std::vector<KitItem>> disks;
    if (!lay_out(b, first, first_placed, table, dist, base, capacity, &disks)) return -1;
    layout->diskette_bytes = capacity;
    layout->distribution = dist;
    // The signed files stand in the layout with the room they were given;
    // their contents come after (write_signed_files).
    std::vector<KitItem> reserved;
    for (auto it = disks[0].begin(); it != disks[0].end();) {
        if (it->bytes == kSignedPlaceholder) {
            reserved.push_back(*it);
            it = disks[0].erase(it);
        } else {
            ++it;
        }
    }
    if (!write_diskettes(outdir, dist, disks, layout, error)) return -1;
    for (const KitItem& item : reserved) layout->diskettes[0].push_back({item.name, item.size, true});
    return 0;
}
