// Test-side single-tile encoder: an image (8-bit or 16-bit samples, any band
// count) through the forward colour transform or DC shift that mirror the
// decoder's, the forward 5/3 analysis, the subband and subblock layout, and
// the bit-plane coefficient encoder.
#ifndef VG3_TILE_ENCODER_H
#define VG3_TILE_ENCODER_H

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "vg3_pass_encoder.h"
#include "wavelet53_forward.h"

namespace Quillmark {

class PassListSet;
class VG3ImageInfoRecord;

namespace fixture {

// Written apart from the decoder's routines: the same lifting steps with
// floating-point rounding. Stored kinds 4 and 7 (decoded with the first
// routine) are encoded with the second, 10, 13 and 16 with the first.
void color_lifting_first(int32_t& y0, int32_t& y1, int32_t& y2);
void color_lifting_second(int32_t& y0, int32_t& y1, int32_t& y2);

struct TileEncoderOptions {
    uint8_t levels = 3;
    uint16_t subblock_size = 64;
    // Stored colour transform kind: 1 none, 4/7/10/13/16 lifting, 19/20 DC.
    int32_t color_transform = 1;
    int32_t range_min = 0;
    int32_t range_max = 255;
    // Bit p makes plane p a raw plane.
    uint32_t raw_planes = 0;
    // Lowest planes left out (0 is lossless).
    uint8_t cut_planes = 0;
    // Moves a third of the coarsest low band into its residual subband.
    bool split_low_band = false;
};

// The coefficients the decoder must see, per band and subband.
SubbandPyramid encode_coefficients(const std::vector<CoefficientPlane>& image,
                                   const TileEncoderOptions& options);

// The coded planes of every (subband, subblock, band) that has data.
class EncodedSubblocks {
public:
    using Key = std::tuple<uint8_t, uint32_t, uint16_t>;

    // With a record that carries a region, each subblock codes only the
    // window the region reaches (as the decoder's subblock geometry says).
    EncodedSubblocks(const SubbandPyramid& pyramid, const TileEncoderOptions& options,
                     const VG3ImageInfoRecord* region_record = nullptr);

    // Fills one list per band; planes without a record stay empty.
    void fill_pass_lists(uint8_t subband, uint32_t subblock, PassListSet& passes) const;
    const std::map<Key, std::vector<EncodedPlane>>& planes() const { return planes_; }
    uint16_t band_count() const { return bands_; }

private:
    std::map<Key, std::vector<EncodedPlane>> planes_;
    uint16_t bands_;
};

// A whole single-tile file: the header packet, the planeset packet with its
// plane records inline, in the walk of the order type (1, 2 or 5).
struct TileFileOptions {
    TileEncoderOptions coding;
    uint8_t color_space = 10;  // VG3 colour-space code
    uint8_t precision = 8;     // 8, 16, or 15 for signed 16-bit samples
    uint8_t order_type = 1;
    // Planeset packet minor version: 0 short record headers, 1 varints.
    uint8_t planeset_minor = 0;
    // Written to the header only (the coefficients are the plain ones).
    int32_t synthesis_mode = 0;
    uint8_t transform_kind = 0;
    // A region limiting the coded area, with its level offset.
    bool region = false;
    int32_t region_x0 = 0, region_y0 = 0, region_x1 = 0, region_y1 = 0;
    uint8_t level_offset = 0;

    void set_region(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t offset = 0) {
        region = true;
        region_x0 = x0;
        region_y0 = y0;
        region_x1 = x1;
        region_y1 = y1;
        level_offset = offset;
    }
};

std::vector<uint8_t> encode_tile_file(const std::vector<CoefficientPlane>& image,
                                      const TileFileOptions& options);
// A three-level file of `image` whose record keeps the region x0..x1,
// y0..y1, given at level offset `offset`.
inline std::vector<uint8_t> encode_region_tile_file(const std::vector<CoefficientPlane>& image,
                                                    uint16_t subblock_size, int32_t x0, int32_t y0,
                                                    int32_t x1, int32_t y1, uint8_t offset) {
    TileFileOptions o;
    o.coding.levels = 3;
    o.coding.subblock_size = subblock_size;
    o.set_region(x0, y0, x1, y1, offset);
    return encode_tile_file(image, o);
}
// The bodies of a tile's header and planeset packets; they do not name the
// tile, so one encoding serves any tile index.
struct TileBodies {
    std::vector<uint8_t> header;
    std::vector<uint8_t> planeset;
    uint8_t planeset_minor = 0;
};
TileBodies encode_tile_bodies(const std::vector<CoefficientPlane>& image,
                              const TileFileOptions& options);
std::vector<uint8_t> tile_packets(const TileBodies& bodies, uint32_t tile);
// The tile's header and planeset packets alone, as tile `tile` of a file
// (for mosaics and files with further packets).
std::vector<uint8_t> encode_tile_packets(const std::vector<CoefficientPlane>& image,
                                         const TileFileOptions& options, uint32_t tile);

// A natural-looking picture for sample files: shading, edges, a little
// noise; samples 0 .. max.
std::vector<CoefficientPlane> sample_image(uint32_t width, uint32_t height, uint16_t bands,
                                           int32_t max, uint32_t seed = 1);
// Encodes and writes a file; false when it cannot be written.
bool write_tile_file(const char* path, const std::vector<CoefficientPlane>& image,
                     const TileFileOptions& options);

}  // namespace fixture
}  // namespace Quillmark

#endif
