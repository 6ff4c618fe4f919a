// Runs a fuzz target once over every file of the folders it is given, so
// that corpora and reproducers replay as ordinary tests under the sanitizers.
// Sub-folders are not entered: reproducers of open findings wait in one.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool is_regular(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> files_of(const std::string& folder) {
    std::vector<std::string> files;
    if (is_regular(folder)) {
        files.push_back(folder);
        return files;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && is_regular(path)) files.push_back(path);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER-OR-FILE...\n", argv[0]);
        return 2;
    }
    size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::string& path : files_of(argv[i])) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.eof() && in.fail()) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            // A block of exactly the input's size, so that a read past its
            // end is caught as it is under the fuzzer.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + !bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), exact.get());
            LLVMFuzzerTestOneInput(exact.get(), bytes.size());
            ++total;
        }
    }
    std::printf("replayed %zu inputs\n", total);
    return total > 0 ? 0 : 1;
}
