/*
 * Composes mosaics from encoded tiles, embedded second-generation files and the georeference
 * packets that place them. MosaicBuilder hands every packet to a FileBuilder, which keeps call
 * order, and the tile index ties a tile to its placement. The free functions below it build whole
 * sample files, placing tiles on a pixel grid through placed_geo.
 */
#include "vg3_mosaic_builder.h"

#include <algorithm>

#include "vg2_file_writer.h"

namespace Quillmark {
namespace fixture {

vg3build::GeoForm placed_geo(double x, double y, uint32_t w, uint32_t h, double top,
                             double resolution) {
    vg3build::GeoForm g;
    g.geo = true;
    g.upper_left_x = x * resolution;
    g.upper_left_y = top - y * resolution;
    // Corners are the positions of the first and last pixel, hence the size less one. Pixel rows
    // count downwards while y falls: a 16 x 16 tile at 0, 0 with top 15 and resolution 1 runs from
    // (0, 15) to (15, 0).
    g.lower_right_x = g.upper_left_x + (double(w) - 1) * resolution;
    g.lower_right_y = g.upper_left_y - (double(h) - 1) * resolution;
    g.x_resolution = resolution;
    g.y_resolution = resolution;
    return g;
}

vg3build::Bytes byte_pixel(const std::vector<uint8_t>& values) {
    return vg3build::pixel_record(uint16_t(values.size()), 5, values);
}

vg3build::Bytes word_pixel(const std::vector<uint16_t>& values) {
    vg3build::Bytes v;
    for (uint16_t w : values) vg3build::put_be(v, w, 2);
    // The count is in values, not bytes: two words give count 2 and four bytes.
    return vg3build::pixel_record(uint16_t(values.size()), 7, v);
}

MosaicBuilder::MosaicBuilder() = default;

MosaicBuilder& MosaicBuilder::version(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    file_.version(b1, b2, b3, b4);
    return *this;
}

MosaicBuilder& MosaicBuilder::add_tile(uint32_t index, const std::vector<CoefficientPlane>& image,
                                       const TileFileOptions& options,
                                       const vg3build::GeoForm* geo) {
    file_.add(encode_tile_packets(image, options, index));
    // A null geo leaves the tile without a placement packet.
    if (geo) file_.add_geo(index, *geo);
    return *this;
}

MosaicBuilder& MosaicBuilder::add_classical(uint32_t index, const vg3build::Bytes& file,
                                            const vg3build::GeoForm* geo) {
    file_.add_classical_tile(index, file);
    if (geo) file_.add_geo(index, *geo);
    return *this;
}

MosaicBuilder& MosaicBuilder::add_packet(const vg3build::Bytes& packet) {
    file_.add(packet);
    return *this;
}

vg3build::Bytes MosaicBuilder::bytes() const { return file_.bytes(); }

vg3build::Bytes grid_mosaic(uint32_t cols, uint32_t rows, uint32_t w, uint32_t h, uint8_t levels) {
    TileFileOptions o;
    o.coding.levels = levels;
    o.coding.subblock_size = 64;
    // A few pictures encoded once serve every tile.
    std::vector<TileBodies> pictures;
    // With an empty grid no picture is made, and the loops below then never reach the modulo by
    // zero.
    for (uint32_t i = 0; i < std::min<uint32_t>(cols * rows, 7); ++i)
        pictures.push_back(encode_tile_bodies(sample_image(w, h, 3, 255, i + 1), o));
    MosaicBuilder b;
    // Puts the last pixel row of the mosaic at y = 0: two rows of height 64 give top 127, and the
    // second row runs from 63 to 0.
    const double top = double(rows) * h - 1;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            // Indices run row by row. Pictures repeat after seven, so tiles 0 and 7 share one,
            // each packed under its own index.
            const uint32_t t = r * cols + c;
            const vg3build::GeoForm g = placed_geo(double(c) * w, double(r) * h, w, h, top);
            b.add_packet(tile_packets(pictures[t % pictures.size()], t));
            b.add_packet(vg3build::packet(vg3build::data_form(3, 0, t), vg3build::data_body(vg3build::geo_payload(g))));
        }
    return b.bytes();
}

vg3build::Bytes tiny_vg2_file() {
    vg2write::File tiny;
    tiny.bands = 3;
    // One entry is what zero levels call for; it holds no blocks, so the 1 x 1 image carries no
    // coefficient data.
    tiny.entries.resize(1);
    return vg2write::write_file(tiny);
}

vg3build::Bytes tiny_vg2_row_mosaic(uint32_t count) {
    const vg3build::Bytes embedded = tiny_vg2_file();
    MosaicBuilder b;
    TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 16;
    const vg3build::GeoForm g0 = placed_geo(0, 0, 16, 16, 15);
    b.add_tile(0, sample_image(16, 16, 3, 255, 1), o, &g0);
    for (uint32_t i = 1; i <= count; ++i) {
        // Tile 0 covers x 0 to 15, so tile 1 lands on x 16 and the rest continue to the right
        // along the top row without gaps.
        const vg3build::GeoForm g = placed_geo(double(15 + i), 0, 1, 1, 15);
        b.add_classical(i, embedded, &g);
    }
    return b.bytes();
}

}  // namespace fixture
}  // namespace Quillmark
