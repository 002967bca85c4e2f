// Runs a fuzz harness once over every file of the seed folders it is given,
// so that the normal build and `make test` catch a harness that has drifted
// from the formats it reads (a seed the harness traps on) without clang or
// libFuzzer. Finding new inputs stays the job of `make fuzz`.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// Set-up some harnesses need first, as libFuzzer would call it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* dir = opendir(argv[i]);
        if (dir == nullptr) {
            std::fprintf(stderr, "%s: cannot list %s\n", argv[0], argv[i]);
            return 1;
        }
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::string path = std::string(argv[i]) + "/" + e->d_name;
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", path.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
        closedir(dir);
    }
    std::printf("%d seeds\n", files);
    return files > 0 ? 0 : 1;
}
