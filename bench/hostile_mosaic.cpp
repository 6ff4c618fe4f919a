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

#include "vg2_file_writer.h"
#include "vg3_mosaic_builder.h"

using namespace Quillmark;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostile_mosaic COUNT OUT\n");
        return 2;
    }
    const uint32_t count = uint32_t(std::strtoul(argv[1], nullptr, 10));
    vg2write::File tile;
    tile.bands = 3;
    tile.entries.resize(1);
    const vg2write::Bytes embedded = vg2write::write_file(tile);

    fixture::MosaicBuilder b;
    fixture::TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 16;
    const vg3build::GeoForm g0 = fixture::placed_geo(0, 0, 16, 16, 15);
    b.add_tile(0, fixture::sample_image(16, 16, 3, 255, 1), o, &g0);
    for (uint32_t i = 1; i <= count; ++i) {
        const vg3build::GeoForm g = fixture::placed_geo(double(15 + i), 0, 1, 1, 15);
        b.add_classical(i, embedded, &g);
    }
    const vg3build::Bytes file = b.bytes();
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%u embedded tiles of %zu bytes: %zu bytes\n", count, embedded.size(), file.size());
    return 0;
}
