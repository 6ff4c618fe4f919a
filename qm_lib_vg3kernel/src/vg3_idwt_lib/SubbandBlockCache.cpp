/*
 * Answers row requests from one stored block per subband and, when the row is not there, calls
 * back into the DecodeBase that asked to fill the block. The row pointers handed out point into
 * the block's own storage, so a later request for the same subband may overwrite or free what they
 * point to.
 */
#include "SubbandBlockCache.h"

#include <algorithm>
#include <new>

#include "DecodeBase.h"
#include "vg3_imageInfoRecord.h"

namespace Quillmark {

SubbandBlockCache::SubbandBlockCache(const VG3ImageInfoRecord& record, MemoryBudget* budget)
    : record_(record),
      color_(new VG3ColorTransform(record)),
      subblock_size_(record.subblock_size()),
      band_count_(record.band_count()),
      subband_count_(record.subband_count()),
      blocks_(record.subband_count()),
      decode_count_(0),
      budget_(budget) {
    // From here on the kind is the applied one that select_color_transform expects, not the stored
    // one.
    if (color_->has_transform()) color_->set_kind(map_color_transform_kind(color_->kind()));
    // The record holds the shift to take off; the cache adds it back.
    color_->set_dc_shift(-color_->dc_shift());
}

SubbandBlockCache::~SubbandBlockCache() {}

VG3Status SubbandBlockCache::get_rows(DecodeBase& base, int32_t** rows, uint8_t subband,
                                      int32_t row, int32_t x0, int32_t x1) {
    SubbandBlock* block = nullptr;
    VG3Status st = get_block(base, subband, row, x0, x1, block);
    if (st != VG3_OK) return st;
    const size_t width = size_t(block->rect.x1 - block->rect.x0 + 1);
    // Rows are packed without padding: in a block 100 columns wide that starts at row 64, row 70
    // begins 600 coefficients into its band.
    for (uint16_t b = 0; b < band_count_; ++b)
        rows[b] = block->bands[b] + width * size_t(row - block->rect.y0);
    return VG3_OK;
}

VG3Status SubbandBlockCache::get_block(DecodeBase& base, uint8_t subband, int32_t row, int32_t x0,
                                       int32_t x1, SubbandBlock*& out) {
    if (subband >= subband_count_ || subblock_size_ == 0) return VG3_INVALID_ARGUMENT;
    const int32_t s = subblock_size_;
    const int32_t height = int32_t(record_.subband(subband).height);
    // Start of the block row: with s = 64, row 200 gives f = 192 and h = 255, or h = 229 if the
    // subband has 230 rows.
    const int32_t f = row - row % s;
    // Summed wide: the last block row of a subband near 2^31 rows ends past
    // 32 bits before it is cut to the subband.
    const int32_t h = int32_t(std::min<int64_t>(int64_t(f) + s - 1, int64_t(height) - 1));
    std::unique_ptr<SubbandBlock>& slot = blocks_[subband];
    // A block serves one exact column range. Even a narrower range drops it, which frees its
    // memory before the new block is sized.
    if (slot && (slot->rect.x0 != x0 || slot->rect.x1 != x1)) slot.reset();
    if (slot && slot->valid && row >= slot->rect.y0 && row <= slot->rect.y1) {
        out = slot.get();
        return VG3_OK;
    }
    const uint64_t columns = uint64_t(x1 - x0 + 1);
    const uint64_t rows = uint64_t(h - f + 1);
    const uint64_t count = rows * columns * band_count_;
    if (count * sizeof(int32_t) > VG3_MAX_SUBBAND_BLOCK_BYTES) return VG3_OUT_OF_MEMORY;
    try {
        if (!slot) {
            slot.reset(new SubbandBlock(budget_));
            slot->bands.resize(band_count_);
        }
        // Buffers only grow: a shorter last block row reuses them.
        if (slot->data.size() < count) {
            const uint64_t bytes = count * sizeof(int32_t);
            // The slot is given up on failure, so the next request starts from an empty one.
            if (!slot->held.try_hold(bytes)) {
                slot.reset();
                return VG3_OUT_OF_MEMORY;
            }
            slot->data.assign(size_t(count), 0);
        }
    } catch (const std::bad_alloc&) {
        slot.reset();
        return VG3_OUT_OF_MEMORY;
    }
    // The rectangle and band pointers are set on each miss: the data may have moved, and a shorter
    // block row puts the bands closer together.
    slot->rect = CoefficientRect{x0, x1, f, h};
    for (uint16_t b = 0; b < band_count_; ++b)
        slot->bands[b] = slot->data.data() + size_t(b) * size_t(rows * columns);
    // Stays false until decoding and the in-place colour steps have all succeeded, so half-changed
    // samples are never served as a hit.
    slot->valid = false;
    VG3Status st = decode_block(base, subband, *slot);
    if (st != VG3_OK) return st;
    slot->valid = true;
    out = slot.get();
    return VG3_OK;
}

VG3Status SubbandBlockCache::decode_block(DecodeBase& base, uint8_t subband, SubbandBlock& block) {
    // Counts attempts, including those that fail.
    ++decode_count_;
    const int32_t columns = block.rect.x1 - block.rect.x0 + 1;
    VG3Status st = base.decode_region(subband, block.bands.data(), columns, block.rect, 1);
    if (st != VG3_OK) return st;
    if (subband != 0) return VG3_OK;
    // Rows adjoin, as the stride equals the column count, so each band can be treated as a single
    // run of samples.
    const uint32_t count = uint32_t(columns) * uint32_t(block.rect.y1 - block.rect.y0 + 1);
    // The shift is added first, so the colour routine works on shifted samples.
    if (color_->dc_shift() != 0)
        add_band_offsets(color_->dc_shift(), color_->chroma(), block.bands.data(), band_count_, 1,
                         count);
    if (color_->has_transform())
        return select_color_transform(color_->kind(), block.bands.data(), band_count_, 1, count);
    return VG3_OK;
}

}  // namespace Quillmark
