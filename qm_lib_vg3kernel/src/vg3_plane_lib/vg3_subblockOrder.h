#ifndef VG3_SUBBLOCKORDER_H
#define VG3_SUBBLOCKORDER_H

#include <cstdint>
#include <vector>

namespace Quillmark {

// Linear order of the subblocks of a tile for order type 1: row groups of
// the finest level, each holding the coarser rows that its synthesis needs
// first; the bottom partial rows of every subband come last.
class SubblockOrder {
public:
    SubblockOrder(uint16_t subblock_size, uint8_t level_count, uint32_t height, uint32_t width);
    virtual ~SubblockOrder();

    // Taken modulo 2^32.
    virtual uint32_t to_index(uint32_t subband, uint32_t row, uint32_t column) const;
    // false when no subblock has this index.
    virtual bool from_index(uint32_t index, uint32_t& subband, uint32_t& row, uint32_t& column) const;

    uint32_t full_row_total() const { return total_; }
    uint32_t subband_count() const { return uint32_t(bands_.size()); }
    uint32_t columns(uint32_t subband) const { return bands_[subband].columns; }
    uint32_t full_rows(uint32_t subband) const { return bands_[subband].full_rows; }
    uint32_t band_height(uint32_t subband) const { return bands_[subband].height; }

private:
    struct Band {
        uint32_t height;
        uint32_t columns;
        uint32_t full_rows;
        uint32_t partial_prefix;
    };

    void compute_level_counts();
    uint32_t level_of(uint32_t subband) const { return subband == 0 ? 1 : (subband + 3) / 4; }

    uint16_t size_;
    uint8_t levels_;
    uint32_t height_;
    uint32_t width_;
    std::vector<Band> bands_;
    std::vector<uint32_t> row_group_;  // per level 1 .. L (index 0 unused)
    uint32_t total_ = 0;

    // The row found last: consecutive indices of a walk mostly stay in it.
    mutable bool cached_ = false;
    mutable uint32_t cached_subband_ = 0, cached_row_ = 0, cached_base_ = 0;
    // Per subband, the row the last search ended on, and its first index.
    mutable std::vector<uint32_t> row_hint_;
    mutable std::vector<uint32_t> first_index_;
};

// Index range of a subband at depth a that the image coordinates f .. l
// touch, high- or low-pass, for a line of n samples.
void subband_range_at_level(int32_t a, bool high, uint32_t n, int32_t f, int32_t l, int32_t& out_first,
                            int32_t& out_last);

} // namespace Quillmark

#endif
