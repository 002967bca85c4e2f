// What verifying an installation costs: start --verify over the large kit
// installed (bench/large_kit.h), which reads the receipt, looks at every
// file it lists and reads each whole into SHA-256, against sha256sum -c
// over a list of the same files and digests, taken from the receipt. Both
// sides read the same files from the same (warm) page cache, in turn A B A
// B; neither writes anything.
//
//   bench_verify [--rounds N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kit_runs.h"
#include "bench/large_kit.h"
#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

namespace {

// "file C:\ZELVO\DATA\F1_2.TXT 185042 HEX ..." lines of the receipt as
// sha256sum's "HEX  HOSTPATH" lines.
std::string digest_list(const std::string& receipt, const std::string& c, std::size_t* files) {
    std::string list;
    *files = 0;
    std::size_t at = 0;
    while ((at = receipt.find("\nfile ", at)) != std::string::npos) {
        std::size_t end = receipt.find('\n', at + 1);
        std::string line = receipt.substr(at + 6, end - at - 6);
        at = end;
        std::size_t b1 = line.find(' '), b2 = line.find(' ', b1 + 1), b3 = line.find(' ', b2 + 1);
        std::string dos = line.substr(0, b1), hex = line.substr(b2 + 1, b3 - b2 - 1);
        std::string host = c + "/" + dos.substr(3);
        for (char& ch : host)
            if (ch == '\\') ch = '/';
        list += hex + "  " + host + "\n";
        ++*files;
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 7);
    std::string work = make_temp_dir("bench-verify");
    setenv("ZELVO_STATE_DIR", (work + "/state").c_str(), 1);
    Kit kit = make_kit(work);
    std::string c = work + "/c";
    empty_folder(c);
    Measured installed = install_kit(kit.made, c);
    std::string receipt = read_host_file(c + "/ZELVO/INS_LIST.$$$");
    std::size_t files = 0;
    std::string list_file = work + "/sha256.list";
    write_host_file(list_file, digest_list(receipt, c, &files));
    if (!installed.ok || files == 0) {
        std::fprintf(stderr, "bench_verify: the large kit did not install with its receipt\n");
        remove_tree_host(work);
        return 1;
    }
    std::printf("installed: %zu files of the receipt, %ju bytes in C:\n", files,
                static_cast<std::uintmax_t>(tree_bytes(c)));
    Side verify{"start --verify", [] {},
                [&] { return run_in({kit.made.dir + "/kit/DISK1/START.EXE", "--drive", "C=" + c, "--verify", "C:\\ZELVO"}, work); }};
    Side peer{"sha256sum -c", [] {}, [&] { return run_in({"sha256sum", "--quiet", "-c", list_file}, work); }};
    PairOutcome o = run_pair(options.rounds, verify, peer, work);
    remove_tree_host(work);
    if (!o.ok) return 1;
    report_pair("verify of the large kit's installation against sha256sum -c of the same files", verify, peer, o,
                static_cast<long>(files));
    return 0;
}
