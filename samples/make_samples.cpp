// Writes the bundled sample files with the test-side encoders.
//   qm_make_samples FOLDER
#include <cstdio>
#include <string>

#include "vg3_tile_encoder.h"

using namespace Quillmark;

namespace {

bool write_vg3_tile(const std::string& path) {
    fixture::TileFileOptions o;
    o.color_space = 10;  // RGB
    o.precision = 8;
    o.coding.levels = 4;
    o.coding.subblock_size = 32;
    o.coding.color_transform = 4;  // reversible colour lifting
    o.coding.cut_planes = 2;
    return fixture::write_tile_file(path.c_str(), fixture::sample_image(320, 240, 3, 255, 7), o);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    struct Sample {
        const char* name;
        bool (*write)(const std::string&);
    } samples[] = {
        {"tile_rgb.vg3", write_vg3_tile},
    };
    for (const Sample& s : samples) {
        const std::string path = folder + "/" + s.name;
        if (!s.write(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
