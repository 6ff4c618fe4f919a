#ifndef VG3_PASS_ENCODER_H
#define VG3_PASS_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmark {

// One coded bit plane of a band.
struct EncodedPlane {
    uint8_t plane;
    bool raw;
    std::vector<uint8_t> bytes;
};

// Test-side bit-plane encoder of one band of a subblock: a single raster
// pass over the coded window per plane, arithmetic-coded or raw. It keeps
// the significance state per coefficient and works the contexts out from
// the neighbours each time, so it shares neither the decoder's flag words
// nor its tables.
class PassEncoder {
public:
    // Window bounds are inclusive subblock coordinates.
    PassEncoder(uint8_t subband, uint16_t width, uint16_t height, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

    // coefficients: width x height values, row-major, two's complement,
    // magnitudes below 2^31 with no bit above the first plane. Planes
    // first .. last are coded; bit p of raw_planes makes plane p raw. With
    // trim_raw the zero bytes at the end of a raw plane are left out (the
    // decoder reads 0-bits past the end).
    std::vector<EncodedPlane> encode(const std::vector<int32_t>& coefficients, uint8_t first, uint8_t last,
                                     uint32_t raw_planes = 0, bool trim_raw = false);

private:
    struct Cell {
        bool significant = false;
        bool negative = false;
        bool refined = false;
        bool seen_by_diagonals = false;  // became significant in a coded plane
    };

    bool in_window(int x, int y) const { return x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_; }
    const Cell* cell(int x, int y) const { return in_window(x, y) ? &cells_[size_t(y) * width_ + x] : nullptr; }
    int significance_context(int x, int y) const;
    int sign_context(int x, int y, int& prediction) const;
    int refinement_context(int x, int y) const;

    uint8_t subband_;
    int width_, height_;
    int x0_, x1_, y0_, y1_;
    std::vector<Cell> cells_;
};

// Smallest plane that still holds every magnitude bit, at least 1.
uint8_t first_plane_needed(const std::vector<int32_t>& coefficients);

} // namespace Quillmark

#endif
