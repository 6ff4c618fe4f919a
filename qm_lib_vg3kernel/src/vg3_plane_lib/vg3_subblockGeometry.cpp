/*
 * Finds which coefficients of one subblock the image's valid region reaches. The constructor
 * copies what it needs out of the record, so coded_window() works without it later. That method
 * turns the region into subband index ranges with subband_range_at_level(), then shifts and clips
 * them to the subblock.
 */
#include "vg3_subblockGeometry.h"

#include <algorithm>

#include "qm_geometry.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_subblockOrder.h"

namespace Quillmark {

SubblockGeometry::SubblockGeometry(const VG3ImageInfoRecord& record, uint8_t subband, uint32_t subblock)
    : image_width_(record.width()), image_height_(record.height()), level_count_(record.level_count()),
      band_count_(record.band_count()), subblock_size_(record.subblock_size()),
      level_offset_(record.region_level_offset()), region_(record.region()), subband_(subband),
      subblock_(subblock), state_(record.subblock_state()) {
    record.subblock_extent(subband, subblock, block_width_, block_height_);
    record.subblock_position(subband, subblock, row_, column_);
}

SubblockGeometry::~SubblockGeometry() = default;

SubblockWindow SubblockGeometry::coded_window() const {
    SubblockWindow w = SubblockWindow::whole(subband_, subblock_, uint16_t(block_width_), uint16_t(block_height_));
    const Dimension size =
        scale_size_to_level(Dimension(int32_t(image_width_), int32_t(image_height_)), level_offset_);
    // Subband 0 takes the depth and the low-pass choice of subband 1. With three levels and no
    // offset, subbands 1 to 4 get depth 3 and subbands 9 to 12 depth 1.
    const int32_t f = subband_ == 0 ? 1 : subband_;
    // A level offset beyond the subband's depth leaves nothing to shift.
    const int32_t depth = std::max<int32_t>(0, int32_t(level_count_) - (f - 1) / 4 - level_offset_);
    int32_t xf, xl, yf, yl;
    subband_range_at_level(depth, f % 2 == 0, uint32_t(size.width), region_.x0, region_.x1, xf, xl);
    subband_range_at_level(depth, (f - 1) % 4 >= 2, uint32_t(size.height), region_.y0, region_.y1, yf, yl);
    // Subband positions become subblock positions by taking off the subblock's origin: at size 64,
    // column 2 starts at 128, so a last index of 150 becomes 22.
    const int64_t ox = int64_t(subblock_size_) * column_, oy = int64_t(subblock_size_) * row_;
    const int64_t x0 = std::max<int64_t>(0, xf - ox), x1 = std::min<int64_t>(int64_t(block_width_) - 1, xl - ox);
    const int64_t y0 = std::max<int64_t>(0, yf - oy), y1 = std::min<int64_t>(int64_t(block_height_) - 1, yl - oy);
    if (x1 < x0) {
        w.x0 = 1;
        w.x1 = 0;
    } else {
        w.x0 = int32_t(x0);
        w.x1 = int32_t(x1);
    }
    if (y1 < y0) {
        w.y0 = 1;
        w.y1 = 0;
    } else {
        w.y0 = int32_t(y0);
        w.y1 = int32_t(y1);
    }
    return w;
}

} // namespace Quillmark
