// mkkit: builds a distribution from a manifest. Reads the manifest, lays the
// kit out onto diskette folders (kit_layout) in a folder beside the output
// folder (kit_output), then checks the result as kitdump --check does, so
// that a kit with faults is never taken for a good one, and moves it into
// the output folder only when it is whole.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/self_name.h"
#include "kit/kit_key.h"
#include "kit/signed_list.h"
#include "tools/host_file.h"
#include "tools/kit_check.h"
#include "tools/kit_layout.h"
#include "tools/kit_output.h"
#include "tools/kit_signing.h"
#include "tools/manifest.h"
#include "tools/tool_frame.h"

namespace fs = std::filesystem;

namespace {

// The name of a sibling program as this one's name gives it: "kitdump"
// beside "mkkit", "zelvo-kitdump" beside "zelvo-mkkit".
std::string sibling_name(const std::string& sibling) {
    std::string own = self_name();
    std::size_t at = own.rfind("mkkit");
    return at == std::string::npos ? sibling : own.substr(0, at) + sibling + own.substr(at + 5);
}

// The text of --help, within 80 columns; the format stays a literal so
// that it is checked.
void print_usage() {
    const char* name = self_name().c_str();
    std::string dump = sibling_name("kitdump");
    std::printf(
        "Usage: %s [OPTION]... MANIFEST OUTDIR\n"
        "Builds the installation kit that MANIFEST describes into the diskette folders\n"
        "OUTDIR/DISK1, DISK2..., with the installer as START.EXE on DISK1, and checks\n"
        "it as %s --check does.\n"
        "\n"
        "  --kit-key KEY       scrambling key of the control files and scen.set, one\n"
        "                      byte: 0x5A, 0x005A or 90 (default 0x%02X, the installer's)\n"
        "  --diskette SIZE     diskette capacity: 1.44M (default), 1.2M, 720K, 360K,\n"
        "                      or bytes (a K suffix counts 1024); overrides the manifest\n"
        "  --installer PATH    the program written as START.EXE (default: the installer\n"
        "                      beside this program: start beside mkkit, zelvo-start\n"
        "                      beside zelvo-mkkit)\n"
        "  --sign KEYFILE      sign the kit with the minisign secret key KEYFILE:\n"
        "                      SIGNED.LST (every file's size and SHA-256) and\n"
        "                      SIGNED.SIG on DISK1; the manifest needs a release line\n"
        "  --sign-password-file FILE\n"
        "                      the key's password is the first line of FILE (else it\n"
        "                      is asked for at the terminal, when the key has one)\n"
        "  --force             replace the DISK folders of a non-empty OUTDIR\n"
        "  --allow-faults      keep a kit that the check finds faults in, and exit 0\n"
        "  -h, --help          this text\n"
        "  -V, --version       the version\n"
        "\n"
        "The kit is built in a folder beside OUTDIR and moved into OUTDIR only when it\n"
        "is whole: a build that fails leaves OUTDIR as it was. The manifest format is\n"
        "described in MANIFEST.md (tools/ of the source, or the package's documents).\n"
        "\n"
        "Exit status: 0 built, 1 error or a kit with faults, 2 wrong call, 8 its\n"
        "listing could not be written to standard output (a full disk, a closed pipe).\n"
        "\n"
        "Examples:\n"
        "  %s kit.manifest kit\n"
        "      builds kit/DISK1, kit/DISK2..., the diskettes of the installer's\n"
        "      --drive A=kit/DISK1:kit/DISK2\n",
        name, dump.c_str(), KIT_KEY_DEFAULT, name);
}

// A manifest is a few hundred lines; a megabyte is no manifest.
constexpr uint64_t MANIFEST_LIMIT = 1 << 20;

// The installer a kit carries: the program beside this one whose name is
// this one's with "start" for "mkkit" (build/start beside build/mkkit,
// /usr/bin/zelvo-start beside /usr/bin/zelvo-mkkit), else zelvo-start or
// start there. The first of them when none is there, for the message.
std::string installer_beside() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    fs::path folder = ec ? fs::path(".") : self.parent_path();
    std::vector<std::string> names;
    std::string own = ec ? "" : self.filename().string();
    std::size_t at = own.rfind("mkkit");
    if (at != std::string::npos) names.push_back(own.substr(0, at) + "start" + own.substr(at + 5));
    names.push_back("zelvo-start");
    names.push_back("start");
    for (const std::string& n : names)
        if (fs::is_regular_file(folder / n, ec)) return (folder / n).string();
    return (folder / names.front()).string();
}

// --sign: the key unlocked and the layout told what the signed files
// hold. 0, or -1 with *error.
int prepare_signer(const KitManifest& kit, const std::string& key_file, const std::string& password_file,
                   KitSigner* signer, KitBuildOptions* options, std::string* error) {
    if (kit.release.empty()) {
        *error = "a signed kit names its release: the manifest needs a line 'release TEXT'";
        return -1;
    }
    if (load_signing_key(key_file, password_file, &signer->key, error) != 0) return -1;
    signer->release = kit.release;
    const ManifestControl* first = kit.controls.empty() ? nullptr : &kit.controls.front();
    signer->trusted_comment =
        kit_trusted_comment(first ? first->title : "", first ? first->product : "", kit.release);
    options->signed_kit = true;
    options->release = signer->release;
    options->trusted_comment = signer->trusted_comment;
    return 0;
}

// SIGNED.LST and SIGNED.SIG into the built kit, in the room laid out for
// them.
int write_signed_kit(const std::string& folder, const KitLayout& layout, const KitSigner& signer, std::string* error) {
    uint64_t list_size = 0, signature_size = 0;
    if (write_signed_files(folder, layout.distribution, signer, &list_size, &signature_size, error) != 0) return -1;
    for (const KitFile& f : layout.diskettes.front()) {
        uint64_t wrote = f.name == SIGNED_LIST_NAME ? list_size : f.name == SIGNED_SIGNATURE_NAME ? signature_size : f.size;
        if (wrote != f.size) {
            *error = f.name + " took " + std::to_string(wrote) + " bytes, not the " + std::to_string(f.size) +
                     " its room was laid out for";
            return -1;
        }
    }
    return 0;
}

int run(int argc, char** argv) {
    KitBuildOptions options;
    bool allow_faults = false;
    bool force = false;
    std::string sign_key, password_file;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        int status = 0;
        if (tool_help_or_version(a, print_usage, &status)) {
            return status;
        } else if (a == "--kit-key") {
            if ((status = tool_kit_key(value())) != 0) return status;
        } else if (a == "--diskette") {
            const char* v = value();
            options.diskette_bytes = v != nullptr ? parse_diskette_size(v) : 0;
            if (options.diskette_bytes == 0) return tool_usage_error("--diskette takes 1.44M, 1.2M, 720K, 360K or bytes");
        } else if (a == "--installer") {
            const char* v = value();
            if (v == nullptr) return tool_usage_error("--installer takes a path");
            options.installer = v;
        } else if (a == "--sign" || a == "--sign-password-file") {
            const char* v = value();
            if (v == nullptr) return tool_usage_error(a + " takes a file");
            (a == "--sign" ? sign_key : password_file) = v;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--allow-faults") {
            allow_faults = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return tool_usage_error("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return tool_usage_error("needs MANIFEST and OUTDIR");
    if (!password_file.empty() && sign_key.empty()) return tool_usage_error("--sign-password-file goes with --sign");
    if (options.installer.empty()) options.installer = installer_beside();

    std::string text, error;
    if (!read_input_file(args[0], MANIFEST_LIMIT, &text, &error)) return tool_fail(args[0] + ": " + error);
    KitManifest kit;
    if (parse_manifest(text, &kit, &error) != 0) return tool_fail(args[0] + ": " + error);
    options.manifest_dir = fs::path(args[0]).parent_path().string();
    KitSigner signer;
    if (!sign_key.empty() && prepare_signer(kit, sign_key, password_file, &signer, &options, &error) != 0)
        return tool_fail(error);

    KitOutput output;
    if (kit_output_begin(args[1], force, &output, &error) != 0) return tool_fail(error);
    // Whatever ends the build before the kit is moved in takes the
    // building folder with it.
    struct Abandon {
        KitOutput* output;
        ~Abandon() { kit_output_abandon(output); }
    } abandon{&output};

    KitLayout layout;
    if (build_kit(kit, output.folder, options, &layout, &error) != 0)
        return tool_fail(error + " (nothing was written to " + args[1] + ")");

    // The signed files come last, over the files as they were written.
    std::vector<MinisignPublicKey> own_key;
    if (options.signed_kit) {
        if (write_signed_kit(output.folder, layout, signer, &error) != 0) return tool_fail(error);
        own_key.push_back(signer.key.public_key);
    }

    std::vector<std::string> faults;
    std::string summary;
    check_kit(output.folder, kit.distribution, &faults, &summary, false, options.signed_kit ? &own_key : nullptr);
    for (const std::string& f : faults) std::fprintf(stderr, "%s: fault: %s\n", self_name().c_str(), f.c_str());
    if (!faults.empty() && !allow_faults)
        return tool_fail("the kit has faults, so nothing was written to " + args[1] + " (--allow-faults keeps such a kit)");
    if (kit_output_commit(&output, &error) != 0) return tool_fail(error);

    for (std::size_t k = 0; k < layout.diskettes.size(); ++k) {
        uint64_t used = 0;
        std::string names;
        for (const KitFile& f : layout.diskettes[k]) {
            if (f.counted) used += (f.size + 511) / 512 * 512;
            names += " " + f.name;
        }
        std::printf("DISK%zu: %zu files, %llu of %llu bytes:%s\n", k + 1, layout.diskettes[k].size(),
                    static_cast<unsigned long long>(used), static_cast<unsigned long long>(layout.diskette_bytes),
                    names.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tool_main(argc, argv, "mkkit", run); }
