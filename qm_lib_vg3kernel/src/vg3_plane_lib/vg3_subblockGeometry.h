#ifndef VG3_SUBBLOCKGEOMETRY_H
#define VG3_SUBBLOCKGEOMETRY_H

#include <cstdint>

#include "vg3_types.h"

namespace Quillmark {

class VG3ImageInfoRecord;

// The window of one subblock that carries coded coefficients, in subblock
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

// Where one subblock lies and which of its coefficients the tile codes.
class SubblockGeometry {
public:
    // The subband must be below the record's subband count and the index
    // below its subblock count.
    SubblockGeometry(const VG3ImageInfoRecord& record, uint8_t subband, uint32_t subblock);
    virtual ~SubblockGeometry();

    // The whole subblock, narrowed to the coefficients the valid region reaches.
    SubblockWindow coded_window() const;

    uint8_t subband() const { return subband_; }
    uint32_t subblock() const { return subblock_; }
    uint32_t width() const { return block_width_; }
    uint32_t height() const { return block_height_; }
    uint16_t row() const { return row_; }
    uint16_t column() const { return column_; }
    int32_t state() const { return state_; }
    const VG3Rect& valid_region() const { return region_; }

private:
    uint32_t image_width_, image_height_;
    uint8_t level_count_;
    uint16_t band_count_;
    uint16_t subblock_size_;
    uint8_t level_offset_;
    VG3Rect region_;
    uint8_t subband_;
    uint32_t subblock_;
    uint32_t block_width_ = 0, block_height_ = 0;
    uint16_t row_ = 0, column_ = 0;
    int32_t state_;
};

} // namespace Quillmark

#endif
