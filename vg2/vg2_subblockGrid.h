// The sub-blocks of a block: rows of sub-blocks from the top, each row left
// to right, those at the right and bottom edges cut to the block.
#ifndef VG2_SUBBLOCKGRID_H
#define VG2_SUBBLOCKGRID_H

#include <cstdint>
#include <vector>

#include "qm_geometry.h"
#include "vg2_container.h"  // VG2_MAX_BLOCK_SIZE

namespace Quillmark {

// Offsets and sizes relative to the block's corner; 16 bits hold them, so a
// block is at most 65535 samples wide and high.
struct VG2SubblockRect {
    uint32_t reserved = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// The first count sub-blocks of a block cut into w x h rectangles.
// DataFormatException [4][2013] for an empty block or one wider or higher
// than VG2_MAX_BLOCK_SIZE, a sub-block size below 1, or a count below 0 or
// above the number of sub-blocks the block holds.
std::vector<VG2SubblockRect> make_subblock_grid(int32_t count, const Dimension& subblock_size,
                                                const Region& block);

}  // namespace Quillmark

#endif
