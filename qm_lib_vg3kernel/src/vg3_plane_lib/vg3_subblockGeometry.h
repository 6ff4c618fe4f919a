#ifndef VG3_SUBBLOCKGEOMETRY_H
#define VG3_SUBBLOCKGEOMETRY_H

#include <cstdint>

namespace Quillmark {

// The part of one subblock that carries coded coefficients, in subblock
// coordinates; an empty range is 1 .. 0.
struct SubblockWindow {
    uint8_t subband = 0;
    uint32_t subblock = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t x0 = 0;
    int32_t x1 = -1;
    int32_t y0 = 0;
    int32_t y1 = -1;

    // The whole subblock.
    static SubblockWindow whole(uint8_t subband, uint32_t subblock, uint16_t width, uint16_t height) {
        return SubblockWindow{subband, subblock, width, height, 0, int32_t(width) - 1, 0, int32_t(height) - 1};
    }
    bool empty() const { return x1 < x0 || y1 < y0; }
};

} // namespace Quillmark

#endif
