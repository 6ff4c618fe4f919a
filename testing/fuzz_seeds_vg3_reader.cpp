// Seeds of the VG3 reader target: single tiles and mosaics from the mosaic
// builder (background and no-data records of both types, overlaps, gaps,
// tiles of fewer levels, an embedded tile, tiles with a region), each
// behind the decode parameters.
#include <cstdint>
#include <vector>

#include "fuzz_corpus_writer.h"
#include "vg2_file_writer.h"
#include "vg3_mosaic_builder.h"

namespace Quillmark {
namespace fuzzseed {

namespace {

using Bytes = std::vector<uint8_t>;

// Level, window x0, y0, width, height, strip height, then the file.
Bytes with_params(int8_t level, int16_t x0, int16_t y0, uint16_t w, uint16_t h, uint8_t strip,
                  const Bytes& file) {
    // Ten bytes go before the file. Signed origins travel as two's complement, low byte first, so
    // -3 becomes 0xFD 0xFF. Width, height and strip are stored less one and must be at least 1: a
    // width of 0 would wrap to 65535.
    Bytes b{uint8_t(level)};
    for (uint16_t v : {uint16_t(x0), uint16_t(y0), uint16_t(w - 1), uint16_t(h - 1)}) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    b.push_back(uint8_t(strip - 1));
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// One band gets colour space 1 and any other count gets 10. The range is 255 for 8 bits and 4095
// otherwise, so callers give sample_image the same maximum.
fixture::TileFileOptions options(uint8_t levels, uint8_t precision, uint16_t bands) {
    fixture::TileFileOptions o;
    o.coding.levels = levels;
    o.coding.subblock_size = 16;
    o.precision = precision;
    o.color_space = bands == 1 ? 1 : 10;
    o.coding.range_max = precision == 8 ? 255 : 4095;
    return o;
}

// Builds a 48 by 30 mosaic of three tiles. Tiles 0 and 1 overlap in columns 16 to 23 and rows 10
// to 19, while columns 36 to 39 are covered by no tile.
Bytes layered_mosaic(uint8_t precision, uint16_t bands) {
    const int32_t max = precision == 8 ? 255 : 4095;
    const bool words = precision != 8;
    fixture::MosaicBuilder b;
    const double top = 29;
    vg3build::GeoForm g0 = fixture::placed_geo(0, 0, 24, 20, top);
    // The record type follows the precision: 300 needs a word, while 30 fits in a byte. There is
    // one value per band.
    g0.background = words ? fixture::word_pixel(std::vector<uint16_t>(bands, 300))
                          : fixture::byte_pixel(std::vector<uint8_t>(bands, 30));
    b.add_tile(0, fixture::sample_image(24, 20, bands, max, 1), options(2, precision, bands), &g0);
    vg3build::GeoForm g1 = fixture::placed_geo(16, 10, 20, 20, top);
    // Tile 1 carries a no-data value where tile 0 carries a background, so the overlap brings both
    // kinds together. It also has one level against the two of its neighbours.
    g1.nodata = words ? fixture::word_pixel(std::vector<uint16_t>(bands, 0))
                      : fixture::byte_pixel(std::vector<uint8_t>(bands, 0));
    b.add_tile(1, fixture::sample_image(20, 20, bands, max, 2), options(1, precision, bands), &g1);
    const vg3build::GeoForm g2 = fixture::placed_geo(40, 4, 8, 12, top);
    b.add_tile(2, fixture::sample_image(8, 12, bands, max, 3), options(2, precision, bands), &g2);
    return b.bytes();
}

}  // namespace

std::vector<Seed> vg3_reader_seeds() {
    std::vector<Seed> seeds;
    const Bytes single = fixture::encode_tile_file(fixture::sample_image(40, 30, 3, 255, 5), options(2, 8, 3));
    seeds.push_back({"single_rgb8", with_params(0, 0, 0, 40, 30, 16, single)});
    seeds.push_back({"single_window", with_params(1, -3, 5, 30, 40, 7, single)});
    const Bytes grey16 = fixture::encode_tile_file(fixture::sample_image(33, 17, 1, 4095, 6), options(3, 16, 1));
    seeds.push_back({"single_grey16", with_params(2, 1, 1, 10, 6, 3, grey16)});
    const Bytes mosaic8 = layered_mosaic(8, 3);
    seeds.push_back({"mosaic_rgb8", with_params(0, 0, 0, 48, 30, 16, mosaic8)});
    seeds.push_back({"mosaic_rgb8_level2", with_params(2, 2, 1, 9, 6, 5, mosaic8)});
    const Bytes mosaic16 = layered_mosaic(16, 1);
    seeds.push_back({"mosaic_grey16", with_params(1, 5, 3, 20, 12, 4, mosaic16)});
    seeds.push_back({"grid_3x2", with_params(1, 0, 0, 64, 64, 16, fixture::grid_mosaic(3, 2, 16, 16, 2))});
    // A mosaic with an embedded file as its second tile.
    fixture::MosaicBuilder b;
    const vg3build::GeoForm g0 = fixture::placed_geo(0, 0, 16, 16, 15);
    b.add_tile(0, fixture::sample_image(16, 16, 3, 255, 7), options(2, 8, 3), &g0);
    const vg3build::GeoForm g1 = fixture::placed_geo(16, 0, 16, 16, 15);
    b.add_classical(1, single, &g1);
    seeds.push_back({"mosaic_embedded", with_params(0, 0, 0, 32, 16, 16, b.bytes())});
    // ... and an embedded second-generation file.
    fixture::MosaicBuilder v;
    v.add_tile(0, fixture::sample_image(16, 16, 3, 255, 8), options(2, 8, 3), &g0);
    const vg3build::GeoForm g2 = fixture::placed_geo(16, 0, 20, 16, 15);
    v.add_classical(1, vg2write::write_file(vg2write::regular_file(3, 2, 20, 16, 16, 8)), &g2);
    seeds.push_back({"mosaic_vg2", with_params(0, 0, 0, 36, 16, 16, v.bytes())});
    // Tiles whose records keep a region at odd corners, one of them with a
    // level offset (its region given at that level), alone and in a mosaic.
    fixture::TileFileOptions r = options(2, 8, 3);
    r.region = true;
    r.region_x0 = 5;
    r.region_y0 = 3;
    r.region_x1 = 32;
    r.region_y1 = 26;
    const Bytes region = fixture::encode_tile_file(fixture::sample_image(40, 30, 3, 255, 9), r);
    seeds.push_back({"single_region", with_params(1, 3, -2, 14, 14, 5, region)});
    fixture::TileFileOptions ro = r;
    ro.region_x0 = 3;
    ro.region_y0 = 1;
    ro.region_x1 = 18;
    ro.region_y1 = 12;
    ro.level_offset = 1;
    fixture::MosaicBuilder m;
    const vg3build::GeoForm gr = fixture::placed_geo(0, 0, 28, 24, 23);
    m.add_tile(0, fixture::sample_image(40, 30, 3, 255, 9), r, &gr);
    const vg3build::GeoForm go = fixture::placed_geo(28, 0, 16, 12, 23);
    m.add_tile(1, fixture::sample_image(40, 30, 3, 255, 10), ro, &go);
    seeds.push_back({"mosaic_region", with_params(0, 0, 0, 44, 24, 16, m.bytes())});
    return seeds;
}

}  // namespace fuzzseed
}  // namespace Quillmark
