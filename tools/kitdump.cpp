// kitdump: the inverse of mkkit. Prints a control file or "scen.set" as a
// manifest block, the descrambled text of either, or checks a whole kit;
// the table dumps are table_dump's, an archive's entries archive_listing's.
// This file only dispatches on the option word and reads the one file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/archive_library.h"
#include "host/self_name.h"
#include "kit/control_file.h"
#include "kit/kit_key.h"
#include "kit/scenario_file.h"
#include "kit/minisign.h"
#include "kit/scramble.h"
#include "kit/signed_list.h"
#include "text/cp866.h"
#include "tools/archive_listing.h"
#include "tools/host_file.h"
#include "tools/kit_check.h"
#include "tools/kit_list_check.h"
#include "tools/manifest.h"
#include "tools/table_dump.h"
#include "tools/tool_frame.h"

namespace fs = std::filesystem;

namespace {

// The text of --help, within 80 columns; the format stays a literal so
// that it is checked.
void print_usage() {
    const char* n = self_name().c_str();
    // The five program names and the key default must follow the order of the conversions in the
    // text: a new usage line with %s needs one more n before KIT_KEY_DEFAULT.
    std::printf(
        "Usage: %s [--kit-key KEY] FILE\n"
        "  or:  %s [--kit-key KEY] --text FILE\n"
        "  or:  %s [--kit-key KEY] --check [--dir DISTR] [--trusted-key K] DIR\n"
        "  or:  %s --table FILE\n"
        "  or:  %s --version FILE ROW\n"
        "Shows what an installation kit holds, and checks it.\n"
        "\n"
        "  FILE                a control file (*.###) or scen.set: printed as the\n"
        "                      manifest block it came from; an archive of the kit:\n"
        "                      its entries under the DOS names the installer gives them\n"
        "  --text FILE         the descrambled text of a control file or scen.set\n"
        "  --check DIR         whether the kit in DIR (its DISK1, DISK2... folders) is\n"
        "                      consistent: one line per fault; every archive the\n"
        "                      installer unpacks is read to its end, so that a bad CRC\n"
        "                      or a cut archive is named before anyone installs; a\n"
        "                      kit with SIGNED.LST has every file checked against it,\n"
        "                      each one that differs named\n"
        "  --dir DISTR         the distribution directory on the diskettes, such as\n"
        "                      \\DISTR (default \\, the root)\n"
        "  --trusted-key K     with --check: SIGNED.SIG must verify by the minisign\n"
        "                      public key in the file K (repeat for more)\n"
        "  SIGNED.LST          a signed kit's list: its release and its files\n"
        "  --table FILE        a dBASE table: its header, fields and records\n"
        "  --version FILE ROW  the version the product table FILE holds for ROW\n"
        "  --kit-key KEY       the scrambling key, one byte: 0x5A, 0x005A or 90\n"
        "                      (default 0x%02X, the installer's)\n"
        "  -h, --help          this text\n"
        "  -V, --version       the version of this program\n"
        "\n"
        "Exit status: 0 fine, 1 damaged file or faulty kit, 2 wrong call, 8 its output\n"
        "could not be written to standard output (a full disk, a closed pipe).\n",
        n, n, n, n, n, KIT_KEY_DEFAULT);
}

// The larger of the two formats kitdump reads as text.
constexpr uint64_t TEXT_FILE_LIMIT = std::max<uint64_t>(CONTROL_FILE_LIMIT, SCENARIO_FILE_LIMIT);

// One line about a file: the program, the file and `what`.
int complain(const std::string& path, const std::string& what) { return tool_fail(path + ": " + what); }

// The file descrambled; false once complained, with `context` in front of
// a fault of its size.
bool read_descrambled(const std::string& path, std::string* data, const std::string& context = "") {
    std::string why;
    uint64_t size = 0;
    // The file is opened once without a limit, only to see whether it can be opened. A fault found
    // here has nothing to do with its format and is told without `context`; the read below, which
    // has a limit, puts `context` in front. Comparing the exit status of complain() with 0 yields
    // the false to return.
    int fd = open_input_file(path, UINT64_MAX, &size, &why);
    if (fd < 0) return complain(path, why) == 0;
    close(fd);
    if (!read_input_file(path, TEXT_FILE_LIMIT, data, &why)) return complain(path, context + why) == 0;
    // The bytes are changed in place, so from here on the caller sees only plain text.
    scramble_bytes(data->data(), data->size());
    return true;
}

int dump_text(const std::string& path) {
    std::string data;
    if (!read_descrambled(path, &data)) return 1;
    std::string shown;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Only the carriage return of a CR LF pair is dropped: "A\r\nB" is shown as "A\nB", while
        // one that stands alone or ends the file is kept.
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
        shown += data[i];
    }
    std::fputs(cp866_to_utf8(shown).c_str(), stdout);
    return 0;
}

// A control file or "scen.set" by its name; a file named otherwise may be
// one of the kit's archives.
bool named_as_kit_text(const std::string& name) {
    std::string up = kit_upper(name);
    // The length test wants at least one character before the extension: "STAND.###" passes,
    // ".###" alone does not.
    return up == "SCEN.SET" || (up.size() > 4 && up.compare(up.size() - 4, 4, ".###") == 0);
}

// The name decides first: a file named as kit text is never tried as an archive. Another file is
// tried as an archive, and if it is none, it is still read as descrambled text. `context` carries
// the failed first attempt into the later complaints, so that the user learns both reasons.
int dump_file(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    // What the file is not, in front of why it is no control file either.
    std::string context;
    std::string missing;
    // Without the archive library the file may still be a control file under another name, so this
    // is no error yet; the reason is kept for the case that the text cannot be read either.
    if (!named_as_kit_text(name) && !archive_library_ready(&missing)) {
        context = "not read as an archive (" + missing + "), and no control file: ";
    } else if (!named_as_kit_text(name)) {
        std::string fault;
        // Three outcomes: 0, the entries are printed and the work is done; 1, it is an archive
        // with a fault, which ends the run; anything else, it is no archive and the text formats
        // get their turn.
        int listed = archive_listing_print(path, &fault);
        if (listed == 1) return complain(path, fault);
        if (listed == 0) return 0;
        context = "no archive the installer unpacks, and no control file: ";
    }
    std::string data;
    if (!read_descrambled(path, &data, context)) return 1;
    const std::string tag = SCENARIO_TAG;
    // Either sign is enough. The tag finds a scenario file that was renamed, and the name keeps a
    // scen.set with a damaged tag from being judged as a control file.
    bool scenario = data.compare(0, tag.size(), tag) == 0 || kit_upper(name) == "SCEN.SET";
    KitParseError why{};
    if (scenario) {
        // read_descrambled allows the larger of the two limits, so the format's own limit is
        // tested once the format is known. A file of exactly the limit is refused too.
        if (data.size() >= SCENARIO_FILE_LIMIT)
            return complain(path, std::to_string(data.size()) + " bytes, the installer takes less than " +
                                      std::to_string(SCENARIO_FILE_LIMIT));
        ScenarioFile s;
        if (parse_scenario_text(data.c_str(), &s, &why) != 0)
            return complain(path, "damaged at line " + std::to_string(why.line) + ": " + why.reason);
        // The parsed form is turned into the manifest's form first and printed by the formatter
        // for manifest blocks.
        std::fputs(format_scenario(scenario_from_parsed(s)).c_str(), stdout);
        return 0;
    }
    if (data.size() >= CONTROL_FILE_LIMIT)
        return complain(path, context + std::to_string(data.size()) + " bytes, the installer takes less than " +
                                  std::to_string(CONTROL_FILE_LIMIT));
    ControlFile c;
    if (parse_control_text(data.c_str(), &c, &why) != 0)
        return complain(path, context + "damaged at line " + std::to_string(why.line) + ": " + why.reason);
    // The block's file name is taken from the path given, without its folders.
    std::fputs(format_control(control_from_parsed(c, name)).c_str(), stdout);
    return 0;
}

// A --trusted-key file: a minisign public key, or a complaint.
bool read_trusted_key(const std::string& path, std::vector<MinisignPublicKey>* keys) {
    std::string text, why;
    MinisignPublicKey key;
    if (!read_input_file(path, MINISIGN_FILE_LIMIT, &text, &why)) return complain(path, why) == 0;
    if (!minisign_read_public_key(text, &key, &why)) return complain(path, "no minisign public key: " + why) == 0;
    // Keys are added only once they have been read in full, so the vector holds no half-filled
    // key.
    keys->push_back(key);
    return true;
}

// The options and DIR may come in any order, and --trusted-key may be repeated. With a repeated
// --dir the last one counts.
int check(int argc, char** argv) {
    std::string distribution, dir;
    std::vector<MinisignPublicKey> keys;
    bool keyed = false;
    for (int i = 0; i < argc; ++i) {
        // The value must be there: a "--dir" that ends the command line falls through to the last
        // branch and is reported as unexpected.
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            distribution = argv[++i];
        else if (std::strcmp(argv[i], "--trusted-key") == 0 && i + 1 < argc) {
            keyed = true;
            // A key file that cannot be used is a wrong call (2), not a faulty kit (1), and ends
            // the run before the kit is looked at.
            if (!read_trusted_key(argv[++i], &keys)) return 2;
        } else if (dir.empty() && argv[i][0] != '-')
            dir = argv[i];
        else
            return tool_usage_error(std::string("--check: unexpected ") + argv[i]);
    }
    if (dir.empty()) return tool_usage_error("--check needs DIR");
    std::vector<std::string> faults;
    std::string summary;
    // A null pointer asks for no check of the signature. It is not null only if a key was given,
    // and then the vector holds at least one, since a bad key has already returned.
    int result = check_kit(dir, distribution, &faults, &summary, true, keyed ? &keys : nullptr);
    // The faults are the tool's result, so they go to standard output, one to a line; the summary
    // is printed only for a kit without any.
    for (const std::string& f : faults) std::printf("%s\n", f.c_str());
    if (result != 0) return 1;
    std::printf("%s: consistent: %s\n", dir.c_str(), summary.c_str());
    return 0;
}

// Key options are taken off first, then one word picks the action and the remaining words are
// handed to it. Tests for known words come before the test for a leading "-", which would
// otherwise refuse them as unknown options.
int run(int argc, char** argv) {
    int i = 1;
    // The option counts only in front of the action word. If its value is missing, null is passed
    // on and tool_kit_key is left to answer with the status; any status but 0 ends the run.
    while (i < argc && std::strcmp(argv[i], "--kit-key") == 0) {
        if (int status = tool_kit_key(i + 1 < argc ? argv[i + 1] : nullptr)) return status;
        i += 2;
    }
    if (i >= argc) return tool_usage_error("nothing to do");
    std::string word = argv[i];
    int rest_argc = argc - i - 1;
    char** rest = argv + i + 1;
    int status = 0;
    // --version FILE ROW is a table's version.
    if ((rest_argc == 0 || word == "-h" || word == "--help") && tool_help_or_version(word, print_usage, &status))
        return status;
    if (word == "--check") return check(rest_argc, rest);
    if (word == "--table") return kitdump_table(rest_argc, rest);
    if (word == "-V" || word == "--version") {
        // Plain "-V" was answered above, so here it has words behind it; only the long form also
        // means a table's version.
        if (word == "-V") return tool_usage_error("-V takes nothing (the version of a table: --version FILE ROW)");
        return kitdump_version(rest_argc, rest);
    }
    if (word == "--text") {
        if (rest_argc != 1) return tool_usage_error("--text takes one FILE");
        return dump_text(rest[0]);
    }
    // A lone "-" is not an option and goes on as a file name. A file whose name begins with "-"
    // can be given as "./-NAME".
    if (word.size() > 1 && word[0] == '-') return tool_usage_error("unknown option " + word);
    if (rest_argc != 0) return tool_usage_error("one FILE at a time");
    // The list is recognised by its name alone, in upper or lower case, and before dump_file,
    // which would take it for an archive or a control file.
    if (kit_upper(fs::path(word).filename().string()) == SIGNED_LIST_NAME) return print_signed_list(word);
    return dump_file(word);
}

}  // namespace

int main(int argc, char** argv) { return tool_main(argc, argv, "kitdump", run); }
