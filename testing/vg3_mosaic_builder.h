// Test-side writer of VG3 mosaics: VG3 tiles from the tile encoder and
// embedded files, each with its geo record, in the order given. The
// mosaic's own georeference, background and no-data pixels are those the
// reader derives: the merged corners and the first tile's pixel records.
#ifndef VG3_MOSAIC_BUILDER_H
#define VG3_MOSAIC_BUILDER_H

#include <cstdint>
#include <vector>

#include "vg3_file_builder.h"
#include "vg3_tile_encoder.h"

namespace Quillmark {
namespace fixture {

// The geo record of a w x h tile whose upper-left pixel lies at (x, y) of
// a mosaic grid whose top row has y coordinate `top` (y grows upwards in
// the record, downwards in pixels).
vg3build::GeoForm placed_geo(double x, double y, uint32_t w, uint32_t h, double top,
                             double resolution = 1.0);

// Pixel value records of 8-bit (type 5) and 16-bit (type 7) values.
vg3build::Bytes byte_pixel(const std::vector<uint8_t>& values);
vg3build::Bytes word_pixel(const std::vector<uint16_t>& values);

class MosaicBuilder {
public:
    MosaicBuilder();
    MosaicBuilder& version(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    // A VG3 tile and, when `geo` is given, its geo packet.
    MosaicBuilder& add_tile(uint32_t index, const std::vector<CoefficientPlane>& image,
                            const TileFileOptions& options, const vg3build::GeoForm* geo);
    // An embedded file as a classical tile (packet type 7) and, when `geo`
    // is given, the mosaic's geo packet for it.
    MosaicBuilder& add_classical(uint32_t index, const vg3build::Bytes& file,
                                 const vg3build::GeoForm* geo = nullptr);
    MosaicBuilder& add_packet(const vg3build::Bytes& packet);
    vg3build::Bytes bytes() const;

private:
    vg3build::FileBuilder file_;
};

// A mosaic of a grid of tiles (cols x rows, each w x h, 3 bands, 8-bit),
// for benchmarks and fuzz seeds: tile t is a small picture of its own.
vg3build::Bytes grid_mosaic(uint32_t cols, uint32_t rows, uint32_t w, uint32_t h, uint8_t levels);

// A 16 x 16 VG3 tile (tile 0 gives the mosaic its format) and `count`
// tiny embedded VG2 files (1 x 1, 3 bands, one entry without blocks: 35
// bytes each), each with a geo packet that widens the mosaic by a column.
// Without a georeference of their own the embedded files all lie at one
// pixel, so a scene over it reads every one of them at once.
vg3build::Bytes tiny_vg2_row_mosaic(uint32_t count);
// One of those embedded files.
vg3build::Bytes tiny_vg2_file();

}  // namespace fixture
}  // namespace Quillmark

#endif
