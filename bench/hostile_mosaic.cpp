// Writes a hostile mosaic: a 16 x 16 VG3 tile (the mosaic's format comes
// from tile 0), then COUNT embedded second-generation tiles of 1 x 1 pixel
// (3 bands, one entry without blocks: 35 bytes each), each with a geo
// packet that widens the mosaic by a column. Without a georeference of
// their own the embedded files all lie at the mosaic's (0, 15), so a scene
// over that pixel reads every one of them at once: tiny on disk, a few
// kilobytes each once open, so the decode must be refused within the
// budget.
//   hostile_mosaic COUNT OUT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vg3_mosaic_builder.h"

using namespace Quillmark;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostile_mosaic COUNT OUT\n");
        return 2;
    }
    const uint32_t count = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const vg3build::Bytes file = fixture::tiny_vg2_row_mosaic(count);
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%u embedded tiles: %zu bytes\n", count, file.size());
    return 0;
}
