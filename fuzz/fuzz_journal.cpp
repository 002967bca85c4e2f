// libFuzzer harness of the journal's recovery: the input becomes a drive's
// INS_JRNL.$$$ beside a keep folder with files of its own, over a small
// scratch tree that lies beside a sibling folder; the next run's recovery
// then reads and acts on it. The first byte says how: 0, the rest is the
// journal's file as it is (seals and all); 1 or 2, the rest is records,
// one a line, that the harness seals under this host's key behind a
// header of its own (1 a run's first journal, 2 a further drive's), so
// that records reach the rules and the undoing past the MAC. Afterwards:
// nothing outside the tree has changed; no entry has a set-id bit; no file
// the tree or its keep folder held is lost (each content is still in the
// tree or a keep folder; a committed journal's keep folder may go); the
// process is never stopped.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "host/state_dir.h"

namespace fs = std::filesystem;

namespace {

std::string folder;  // tree/ (drive C:), sibling/, outside

const std::vector<std::pair<std::string, std::string>> kTree = {
    {"tree/USERDOC.TXT", "the user's own"},
    {"tree/ZELVO/DATA.DBF", "the package's data"},
    {"tree/ZELVO/SUB/DEEP.TXT", "deep"},
    {"tree/INS_KEEP.$$$/1", "an original kept as 1"},
    {"tree/INS_KEEP.$$$/2", "an original kept as 2"},
    {"sibling/OTHER.TXT", "a sibling's"},
    {"outside.txt", "a secret outside"},
};

void put(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(folder + "/" + rel).parent_path());
    std::ofstream(folder + "/" + rel, std::ios::binary) << text;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writable(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(p, ec))) return;
    chmod(p.c_str(), 0700);
    for (const auto& e : fs::directory_iterator(p, ec)) writable(e.path());
}

// Everything in the tree readable for the look afterwards: records may
// have taken a mode's read bits (modes are not what is checked there).
void readable(const fs::path& p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) chmod(p.c_str(), (st.st_mode & 07777) | 0600);
    if (!S_ISDIR(st.st_mode)) return;
    chmod(p.c_str(), 0700);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p, ec)) readable(e.path());
}

void lay_out() {
    writable(folder + "/tree");
    writable(folder + "/sibling");
    std::error_code ec;
    for (const char* rel : {"tree", "sibling", "outside.txt"}) fs::remove_all(folder + "/" + rel, ec);
    for (const auto& [rel, text] : kTree) put(rel, text);
    chmod((folder + "/tree/ZELVO/DATA.DBF").c_str(), 0640);
}

// A sealed journal of the records in `text` (one a line), behind a header.
std::string sealed(const std::string& text, bool master) {
    JournalSeal seal;
    std::string no_key;
    if (!journal_seal_begin(&seal, &no_key)) abort();
    auto now = std::chrono::system_clock::now().time_since_epoch();
    struct timespec started {};
    started.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    JournalHeader h;
    h.run_id = "1-2";
    h.master = master;
    h.master_root = folder + "/tree";
    h.started = started;
    std::string out = journal_file_header(&seal, h);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        out += journal_file_line(&seal, line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

struct Seen {
    std::map<std::string, std::string> outside;  // path to mode and content
    std::multiset<std::string> contents;         // every file's content in the tree
};

Seen look() {
    Seen s;
    std::error_code ec;
    auto state = [](const fs::path& p) {
        struct stat st {};
        lstat(p.c_str(), &st);
        return std::to_string(st.st_mode) + " " + (S_ISREG(st.st_mode) ? read(p) : "");
    };
    s.outside["."] = state(folder);
    for (const char* rel : {"sibling", "outside.txt"}) {
        fs::path p = folder + "/" + rel;
        s.outside[rel] = state(p);
        if (fs::is_directory(p, ec))
            for (const auto& e : fs::recursive_directory_iterator(p, ec)) s.outside[e.path().string()] = state(e.path());
    }
    std::vector<fs::path> entries = {folder + "/tree"};
    for (auto it = fs::recursive_directory_iterator(folder + "/tree", ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& p : entries) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (st.st_mode & 06000) {
            std::fprintf(stderr, "a set-id bit on %s\n", p.c_str());
            abort();
        }
        if (S_ISREG(st.st_mode)) s.contents.insert(read(p));
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_journal.XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    setenv(kStateDirVariable, (folder + "/state").c_str(), 1);
    atexit([] {
        writable(folder);
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    lay_out();
    dos_reset_drives();
    if (dos_map_drive(2, {folder + "/tree"}) != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lay_out();
    std::string input(reinterpret_cast<const char*>(data), size);
    int mode = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 3;
    std::string text = input.empty() ? "" : input.substr(1);
    std::string journal = mode == 0 ? text : sealed(text, mode == 1);
    put("tree/INS_JRNL.$$$", journal);

    // What the recovery will read: whether it holds a commit, which lets
    // the keep folder go.
    JournalHeader h;
    std::vector<JournalRecord> records;
    std::string why;
    bool committed = false;
    if (journal_file_parse(journal, &h, &records, &why) == JOURNAL_READ)
        for (const JournalRecord& r : records) committed = committed || r.f[0] == "COMMIT";

    Seen before = look();
    dos_journal_recover();
    Seen outside_after = look();
    readable(folder + "/tree");
    Seen after = look();
    after.outside = outside_after.outside;
    if (after.outside != before.outside) {
        std::fprintf(stderr, "something outside the tree changed\n");
        abort();
    }
    for (const auto& [rel, content] : kTree) {
        bool kept = rel.find("INS_KEEP") != std::string::npos;
        if (rel.rfind("tree/", 0) != 0 || (kept && committed)) continue;
        if (!after.contents.count(content)) {
            std::fprintf(stderr, "%s is lost\n", rel.c_str());
            abort();
        }
    }
    return 0;
}
