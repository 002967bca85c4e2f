// An update over an installed package: an archive of FILES files of 4 KB
// in one directory unpacked with the answer Y over the same files as an
// older version left them, as the install loop unpacks it (unpack_archive
// from the distribution on A:, the log open, the journal running, and the
// commit that flushes the drive at the end). Against rsync -a -I --delete
// of the new files from a folder onto the old ones, followed by sync -f.
// This file built with BENCH_WITHOUT_JOURNAL is the same step with the
// journal left out and a sync -f of the drive instead of the commit: run
// against it, the journal's own cost shows. That build exists only here.
//
//   bench_update [--rounds N] [FILES]
//   bench_update --step WORK   (the installer's side, run by the above)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/distribution_copy.h"
#include "bench/kit_runs.h"
#include "bench/paired_runs.h"
#include "dos/dos.h"
#include "dos/journal/journal.h"
#include "files/file_copy.h"
#include "host/host_time_zone.h"
#include "run/install_state.h"
#include "tests/support/archive_files.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

#ifdef BENCH_WITHOUT_JOURNAL
constexpr bool kJournal = false;
#else
constexpr bool kJournal = true;
#endif

// The installer's step: the distribution in WORK/a\DIST, the installed
// package in WORK/c\ZELVO.
int update_step(const std::string& work) {
    host_settle_time_zone();  // as a run does at its start
    distribution_copy_prepare(work, "\\ZELVO\\");
    std::snprintf(install_state.entry_dir, sizeof install_state.entry_dir, "\\ZELVO");
    if (dos_reopen_stdout("C:\\INS_INFO.$$$", "wt") != 0) return 2;
    if (kJournal) dos_journal_start();
    unpack_archive("PACK.DAT", 'Y');
    dos_close_stdout();
    dos_remove("C:\\INS_INFO.$$$");
    int drive = 0;
    return !kJournal || dos_journal_commit(&drive) == 0 ? 0 : 1;
}

// The files of one version: 4 KB each, their text changed by `version`.
std::vector<std::string> write_version(const std::string& dir, std::size_t files, int version) {
    std::vector<std::string> names;
    fs::create_directories(dir);
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%05u.DBF", static_cast<unsigned>(i % 100000));
        std::string data = noise(2048, static_cast<unsigned>(i * 3 + version));
        while (data.size() < 4096) data += "ВЕРСИЯ " + std::to_string(version) + " ЗАПИСЬ " + std::to_string(i) + " ";
        data.resize(4096);
        write_host_file(dir + "/" + name, data);
        names.push_back(name);
    }
    return names;
}

// True when every file of `dir` holds the new version's bytes.
bool updated(const std::string& dir, const std::string& fresh) {
    for (const auto& e : fs::directory_iterator(fresh))
        if (read_host_file(dir + "/" + e.path().filename().string()) != read_host_file(e.path().string())) return false;
    return true;
}

// The program built without the journal, beside this one.
std::string without_journal_program() {
    return (fs::path(self_path()).parent_path() / "bench_update_without_journal").string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--step") return update_step(argv[2]);
    if (!kJournal) {
        std::fprintf(stderr, "%s: only --step WORK\n", argv[0]);
        return 2;
    }
    PairOptions options = pair_options(&argc, argv, 5);
    std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16000;
    std::string work = make_temp_dir("bench-update");
    std::string old_files = work + "/old", new_files = work + "/new";
    write_version(old_files, files, 1);
    std::vector<std::string> names = write_version(new_files, files, 2);
    fs::create_directories(work + "/a/DIST");
    if (!bsdtar_zip(work + "/a/DIST/PACK.DAT", new_files, names, true)) return 1;
    // Each side starts from the old version, installed.
    auto installed = [&](const std::string& c) {
        return [&, c] {
            empty_folder(c);
            run_in({"cp", "-r", old_files, c + "/ZELVO"}, "");
        };
    };
    auto checked = [&](const std::string& dir, Measured m) {
        m.ok = m.ok && updated(dir, new_files);
        return m;
    };
    std::string c = work + "/c", peer_c = work + "/peer";
    Side ours{"unpack_archive, journaled", installed(c),
              [&] { return checked(c + "/ZELVO", run_programs({{self_path(), "--step", work}})); }};
    Side rsync{"rsync -a -I --delete, sync -f", installed(peer_c), [&] {
                   Measured m = run_in({"rsync", "-a", "-I", "--delete", new_files + "/", peer_c + "/ZELVO/"}, "");
                   add_run(&m, run_in({"sync", "-f", peer_c}, ""));
                   return checked(peer_c + "/ZELVO", m);
               }};
    Side bare{"without journal, sync -f", installed(c), [&] {
                  Measured m = run_programs({{without_journal_program(), "--step", work}});
                  add_run(&m, run_in({"sync", "-f", c}, ""));
                  return checked(c + "/ZELVO", m);
              }};
    std::string what = "an update of " + std::to_string(files) + " files of 4 KB in one directory";
    PairOutcome o = run_pair(options.rounds, ours, rsync, work);
    if (o.ok) report_pair(what + ", against rsync -a -I --delete", ours, rsync, o, static_cast<long>(files), 1.0);
    PairOutcome j;
    if (o.ok) j = run_pair(options.rounds, ours, bare, work);
    if (o.ok && j.ok)
        report_pair(what + ", the journal's cost: against a build without it", ours, bare, j, static_cast<long>(files),
                    1.1);
    remove_tree_host(work);
    return o.ok && j.ok ? 0 : 1;
}
