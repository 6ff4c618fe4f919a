// Seeds of the front-end target: files of every generation and layout that
// the test-side encoders write, each behind the target's decode parameters.
#include <cstdint>
#include <vector>

#include "fuzz_corpus_writer.h"
#include "metadata_block_builder.h"
#include "vg2_encoder.h"
#include "vg2_file_writer.h"
#include "vg3_mosaic_builder.h"
#include "vg3_tile_encoder.h"

namespace Quillmark {
namespace fuzzseed {

namespace {

using Bytes = std::vector<uint8_t>;

// Level, window flag, window x, y, width, height.
Bytes params(uint8_t level, bool window, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    // The prefix is 10 bytes long: the level, the window flag as 0 or 1, then four 16-bit values
    // with the low byte first, so a width of 300 is stored as 0x2C 0x01.
    Bytes b{level, uint8_t(window ? 1 : 0)};
    for (uint16_t v : {x, y, w, h}) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

// The parameters go in front at a fixed size, so the file itself begins at offset 10 of each seed.
// No length is stored for it; it runs to the end of the input.
Bytes with_params(const Bytes& p, const Bytes& file) {
    Bytes b = p;
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// One row of the tile table. Rows are filled by position, so the order of the fields here must
// match the columns below.
struct TileSeed {
    const char* name;
    uint32_t width, height;
    uint16_t bands;
    uint8_t color_space, precision, levels;
    int32_t transform, range_max;
};

}  // namespace

std::vector<Seed> frontend_seeds() {
    // The 16-bit row keeps range_max at 4095, so its samples use 12 of the 16 bits. All rows have
    // at least two levels, because each file is also asked for level 1.
    const TileSeed tiles[] = {
        {"vg3_grey8", 37, 23, 1, 1, 8, 2, 1, 255},
        {"vg3_rgb8", 40, 28, 3, 10, 8, 3, 4, 255},
        {"vg3_rgb16", 24, 20, 3, 10, 16, 2, 10, 4095},
        {"vg3_cmyk8", 20, 18, 4, 11, 8, 2, 1, 255},
        {"vg3_yiq8", 18, 30, 3, 8, 8, 2, 1, 255},
    };
    std::vector<Seed> seeds;
    // Raised before each use, so the five images get the numbers 1 to 5. A row inserted in the
    // middle gives the later rows new numbers.
    uint32_t n = 0;
    for (const TileSeed& t : tiles) {
        fixture::TileFileOptions o;
        o.color_space = t.color_space;
        o.precision = t.precision;
        o.coding.levels = t.levels;
        o.coding.subblock_size = 16;
        o.coding.color_transform = t.transform;
        o.coding.range_max = t.range_max;
        // range_max goes to both the image maker and the coding options, which keeps the samples
        // and the declared range in step.
        const Bytes file = fixture::encode_tile_file(fixture::sample_image(t.width, t.height, t.bands, t.range_max, ++n), o);
        // This window ends at column 13 and row 10, which lies inside even the smallest sides in
        // the table, 18 columns and 18 rows.
        seeds.push_back({std::string(t.name) + "_level0", with_params(params(0, true, 3, 2, 11, 9), file)});
        seeds.push_back({std::string(t.name) + "_level1", with_params(params(1, true, 1, 1, 5, 4), file)});
    }

    // Second-generation files: a plain one, one with a metadata block, one
    // of one level.
    vg2write::File plain = vg2write::regular_file(3, 2, 30, 20, 16, 8);
    vg2write::File described = vg2write::regular_file(1, 3, 40, 24, 8, 4);
    // The flag and the bytes are set separately, and both are needed for this file. The end record
    // closes the block, so new entries belong before add_end().
    described.with_metadata = true;
    described.metadata = MetadataBlockBuilder()
                             .add_double("IMAGE::XY_ORIGIN", {10.0, 20.0})
                             .add_double("IMAGE::X_RESOLUTION", {2.0})
                             .add_double("IMAGE::Y_RESOLUTION", {2.0})
                             .add_uint32("IMAGE::COLOR_SCHEME", {3})
                             .add_end()
                             .bytes();
    const vg2write::File one_level = vg2write::regular_file(4, 1, 12, 10, 8, 8);
    // With the flag off the four window values are zero but still written, so the prefix keeps its
    // length. The plain file is embedded in the mixed mosaic below too, so changing it alters both
    // seeds.
    seeds.push_back({"vg2_rgb", with_params(params(0, false, 0, 0, 0, 0), vg2write::write_file(plain))});
    seeds.push_back({"vg2_grey_metadata", with_params(params(1, false, 0, 0, 0, 0), vg2write::write_file(described))});
    seeds.push_back({"vg2_cmyk_one_level", with_params(params(0, false, 0, 0, 0, 0), vg2write::write_file(one_level))});
    // Decodable ones from the encoder: grey, RGB and CMYK.
    const int32_t encoded_bands[] = {1, 3, 4};
    for (const int32_t bands : encoded_bands) {
        vg2enc::EncoderOptions o;
        o.levels = 2;
        // The 24 by 18 image is no multiple of 16 either way: 8 columns and 2 rows are left over,
        // so blocks at the right and bottom edges are only partly covered.
        o.block_widths = {16};
        o.block_heights = {16};
        o.subblock_width = 8;
        o.subblock_height = 8;
        const std::vector<uint8_t> file = vg2enc::encode(vg2enc::make_test_image(24, 18, bands, uint32_t(bands)), o).file;
        // The remainder picks the level: 1 and 4 bands give level 1, 3 bands give level 0. Both
        // are below the two levels encoded.
        seeds.push_back({"vg2_encoded_" + std::to_string(bands), with_params(params(uint8_t(bands % 3), false, 0, 0, 0, 0), file)});
    }

    // Mosaics: a grid of VG3 tiles, and VG3 tiles beside an embedded VG2 one.
    seeds.push_back({"mosaic_grid", with_params(params(0, true, 5, 3, 20, 14), fixture::grid_mosaic(2, 2, 24, 20, 2))});
    fixture::MosaicBuilder mixed;
    // Last row of the mosaic, its height less one: the lower tile starts at row 20 and is 20 rows
    // high, so it ends at row 39.
    const double top = 39;
    fixture::TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 16;
    const vg3build::GeoForm g0 = fixture::placed_geo(0, 0, 24, 20, top);
    // The size must match the 30 by 20 of the plain file placed here. The two tiles touch only at
    // a corner, leaving the upper right and lower left of the 54 by 40 area empty.
    const vg3build::GeoForm g1 = fixture::placed_geo(24, 20, 30, 20, top);
    mixed.add_tile(0, fixture::sample_image(24, 20, 3, 255, 9), o, &g0);
    mixed.add_classical(1, vg2write::write_file(plain), &g1);
    // Columns 10 to 39 and rows 8 to 27 cross both tiles and both empty corners.
    seeds.push_back({"mosaic_with_vg2", with_params(params(0, true, 10, 8, 30, 20), mixed.bytes())});
    return seeds;
}

}  // namespace fuzzseed
}  // namespace Quillmark
