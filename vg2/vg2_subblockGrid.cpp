/*
 * Cuts a block into sub-block rectangles in row order, after checking the sizes and the count on
 * which the divisions, the allocation and the 16-bit fields rely.
 */
#include "vg2_subblockGrid.h"

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

std::vector<VG2SubblockRect> make_subblock_grid(int32_t count, const Dimension& subblock_size,
                                                const Region& block) {
    const int64_t cols = block.width();
    const int64_t rows = block.height();
    const int64_t w = subblock_size.width, h = subblock_size.height;
    if (cols < 1 || rows < 1 || cols > VG2_MAX_BLOCK_SIZE || rows > VG2_MAX_BLOCK_SIZE || w < 1 ||
        h < 1)
        throw DataFormatException(message_text(kMsgDecompressionError));
    // Rounds up so that a cut sub-block counts: 100 columns in steps of 32 give 4.
    const int64_t across = (cols + w - 1) / w;
    const int64_t down = (rows + h - 1) / h;
    if (count < 0 || count > across * down)
        throw DataFormatException(message_text(kMsgDecompressionError));
    std::vector<VG2SubblockRect> rects(static_cast<size_t>(count));
    size_t k = 0;
    for (int64_t y = 0; y < rows && k < rects.size(); y += h)
        for (int64_t x = 0; x < cols && k < rects.size(); x += w, ++k) {
            rects[k].x = uint16_t(x);
            rects[k].y = uint16_t(y);
            // The last of those 4 starts at 96 and keeps 4 columns. The minimum also bounds a
            // sub-block size larger than the block.
            rects[k].width = uint16_t(w < cols - x ? w : cols - x);
            rects[k].height = uint16_t(h < rows - y ? h : rows - y);
        }
    return rects;
}

}  // namespace Quillmark
