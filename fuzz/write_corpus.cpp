// Writes the seed corpora of every fuzz target into <folder>/<target>/.
//   fuzz_write_corpus fuzz/corpus [target...]
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_corpus_writer.h"

int main(int argc, char** argv) {
    using namespace Quillmark::fuzzseed;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER [TARGET...]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    std::vector<std::string> targets(argv + 2, argv + argc);
    // A named target is taken as it stands. One that has no seeds ends the run in the loop below,
    // after the targets before it have been written.
    if (targets.empty()) targets = seed_targets();
    // mkdir makes one level only, so the parent of the root must exist. Its result is not looked
    // at, since a folder left by an earlier run is no obstacle; a folder that could not be made
    // shows up when fopen fails below.
    mkdir(root.c_str(), 0755);
    for (const std::string& target : targets) {
        const std::vector<Seed> seeds = seeds_for(target);
        if (seeds.empty()) {
            std::fprintf(stderr, "no seeds for %s\n", target.c_str());
            return 1;
        }
        const std::string folder = root + "/" + target;
        mkdir(folder.c_str(), 0755);
        for (const Seed& seed : seeds) {
            const std::string path = folder + "/" + seed.name;
            std::FILE* f = std::fopen(path.c_str(), "wb");
            // fclose counts as part of the write: buffered bytes may reach the disk only then, so
            // a full disk can first show there.
            if (!f || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) != seed.bytes.size() || std::fclose(f) != 0) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
        std::printf("%s: %zu seeds\n", target.c_str(), seeds.size());
    }
    return 0;
}
