/*
 * Converts between a subblock's subband, row and column and its place in the linear order. The
 * constructor sizes the subbands and the row groups of each level; to_index() computes a place
 * from these counts, and from_index() inverts it by searching for row starts with to_index(). Full
 * rows fill the indices below total_, partial bottom rows those from total_ on. from_index()
 * updates its cache and search hints although it is const, so threads must not share one object
 * without a lock.
 */
#include "vg3_subblockOrder.h"

#include <algorithm>

namespace Quillmark {

SubblockOrder::SubblockOrder(uint16_t subblock_size, uint8_t level_count, uint32_t height, uint32_t width)
    : size_(subblock_size == 0 ? 1 : subblock_size), levels_(level_count), height_(height), width_(width),
      bands_(size_t(level_count) * 4 + 1), row_group_(size_t(level_count) + 1, 0) {
    compute_level_counts();
}

SubblockOrder::~SubblockOrder() = default;

void SubblockOrder::compute_level_counts() {
    const uint32_t s = size_;
    // Division rounded up, without a sum that could overflow; it expects at least one sample. At
    // size 64, 129 samples give 128 / 64 + 1 = 3 columns.
    auto cols = [s](uint32_t samples) { return uint32_t(samples - 1u) / s + 1u; };
    uint32_t w = width_, h = height_;
    // Runs from the finest level down, because each level halves the low-pass size of the one
    // before; an odd size gives the low half the extra sample, 5 becoming 3 and 2.
    for (uint32_t i = levels_; i >= 1; --i) {
        const uint32_t hu = h - h / 2, hd = h / 2, wu = w - w / 2, wd = w / 2;
        bands_[4 * i - 3].height = hu;
        bands_[4 * i - 2].height = hu;
        bands_[4 * i - 1].height = hd;
        bands_[4 * i].height = hd;
        bands_[4 * i - 3].columns = cols(wu);
        bands_[4 * i - 1].columns = cols(wu);
        bands_[4 * i - 2].columns = cols(wd);
        bands_[4 * i].columns = cols(wd);
        uint32_t group = 0;
        for (uint32_t b = 4 * i - 3; b <= 4 * i; ++b) {
            bands_[b].full_rows = bands_[b].height / s;
            group += bands_[b].columns;
        }
        row_group_[i] = group;
        w = wu;
        h = hu;
    }
    if (levels_ > 0) {
        bands_[0].height = bands_[1].height;
        bands_[0].columns = bands_[1].columns;
        bands_[0].full_rows = bands_[1].full_rows;
        row_group_[1] += bands_[0].columns;
    } else {
        bands_[0].height = height_;
        bands_[0].columns = cols(width_);
        bands_[0].full_rows = height_ / s;
    }
    uint32_t prefix = 0;
    total_ = 0;
    for (Band& b : bands_) {
        total_ += b.full_rows * b.columns;
        b.partial_prefix = prefix;
        if (b.height % s != 0) prefix += b.columns;
    }
}

uint32_t SubblockOrder::to_index(uint32_t b, uint32_t r, uint32_t c) const {
    if (levels_ == 0) return r * bands_[0].columns + c;
    const Band& band = bands_[b];
    if (r >= band.full_rows) return total_ + band.partial_prefix + c;
    const int64_t s = size_;
    const uint32_t i = level_of(b);
    // n is the last coefficient line of row r; the loops below carry it to the other levels to
    // count the row groups that come first there.
    int64_t n = int64_t(r + 1) * s - 1;
    uint32_t index = row_group_[i] * r + c;
    // Bands ahead of b within a row group of its level.
    if (i == 1 && b != 0) index += bands_[0].columns;
    for (uint32_t k = 4 * i - 3; k < b && b != 0; ++k) index += bands_[k].columns;
    if ((b == 4 * i - 1 || b == 4 * i) && n + 1 < int64_t(bands_[b - 2].height)) n = n + 1;
    int64_t up = n;
    // At size 64, row 0 of level 1 has n = 63, so up = 129 in a tall enough level 2 and two of its
    // row groups come first.
    for (uint32_t k = i + 1; k <= levels_; ++k) {
        const int64_t low_height = bands_[4 * k - 3].height;
        up = std::min(2 * up + 3, low_height);
        index += uint32_t(up / s) * row_group_[k];
        if (up % s == 0 && (up < low_height || int64_t(bands_[4 * k - 1].height) < low_height))
            index -= bands_[4 * k - 1].columns + bands_[4 * k].columns;
    }
    int64_t down = n;
    for (uint32_t k = i - 1; k >= 1; --k) {
        // Stopping below 3 keeps m at least 1, so when m is a multiple of s, a whole group has
        // been added before its two vertically high-pass subbands are subtracted.
        if (down < 3) break;
        down = (down - 3) >> 1;
        const int64_t m = down + 1;
        index += uint32_t(m / s) * row_group_[k];
        if (m % s == 0) index -= bands_[4 * k - 1].columns + bands_[4 * k].columns;
    }
    return index;
}

bool SubblockOrder::from_index(uint32_t index, uint32_t& subband, uint32_t& row, uint32_t& column) const {
    if (levels_ == 0) {
        const uint32_t cols = bands_[0].columns;
        if (cols == 0) return false;
        subband = 0;
        row = index / cols;
        column = index % cols;
        return true;
    }
    if (index >= total_) {
        const uint32_t rest = index - total_;
        for (uint32_t b = 0; b < bands_.size(); ++b) {
            const Band& band = bands_[b];
            // A subband without a partial row shares its prefix with the next and would claim that
            // one's columns.
            if (band.height % size_ == 0) continue;
            if (rest >= band.partial_prefix && rest - band.partial_prefix < band.columns) {
                subband = b;
                row = band.full_rows;
                column = rest - band.partial_prefix;
                return true;
            }
        }
        return false;
    }
    if (cached_ && index >= cached_base_ && index - cached_base_ < bands_[cached_subband_].columns) {
        subband = cached_subband_;
        row = cached_row_;
        column = index - cached_base_;
        return true;
    }
    // Row starts grow with the row in every subband: find in each the last
    // row starting at or before the index; exactly one holds it. A walk asks
    // with growing indices, so each subband's search starts at the row it
    // found last and widens its step: the walk pays for the rows it passes
    // instead of a full search at every new row.
    if (row_hint_.size() != bands_.size()) {
        row_hint_.assign(bands_.size(), 0);
        first_index_.resize(bands_.size());
        for (uint32_t b = 0; b < bands_.size(); ++b) first_index_[b] = to_index(b, 0, 0);
    }
    for (uint32_t b = 0; b < bands_.size(); ++b) {
        const Band& band = bands_[b];
        if (band.full_rows == 0 || band.columns == 0 || first_index_[b] > index) continue;
        uint32_t lo = row_hint_[b];  // to_index(b, lo, 0) <= index from here on
        // A hint past the index, as after a restarted walk, falls back to row 0, whose start was
        // checked above.
        if (lo >= band.full_rows || (lo != 0 && to_index(b, lo, 0) > index)) lo = 0;
        uint32_t hi = band.full_rows;  // rows lo .. hi-1
        // From row 4 the probes are rows 5, 7 and 11; if 11 starts past the index, the bisection
        // below looks only at rows 7 to 10.
        for (uint64_t step = 1;; step *= 2) {
            const uint64_t next = uint64_t(lo) + step;
            if (next >= band.full_rows) break;
            if (to_index(b, uint32_t(next), 0) > index) {
                hi = uint32_t(next);
                break;
            }
            lo = uint32_t(next);
        }
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (to_index(b, mid, 0) <= index)
                lo = mid;
            else
                hi = mid;
        }
        row_hint_[b] = lo;
        const uint32_t base = to_index(b, lo, 0);
        if (index - base < band.columns) {
            subband = b;
            row = lo;
            column = index - base;
            cached_ = true;
            cached_subband_ = b;
            cached_row_ = lo;
            cached_base_ = base;
            return true;
        }
    }
    return false;
}

// Low-pass ranges run from f >> a to l / 2^a rounded up; high-pass ranges start one index earlier,
// but not below 0. Both stop at the subband's last sample. For a = 1, n = 5, f = 2, l = 3 the
// low-pass range is 1 .. 2 and the high-pass range 0 .. 1.
void subband_range_at_level(int32_t a, bool high, uint32_t n, int32_t f, int32_t l, int32_t& out_first,
                            int32_t& out_last) {
    if (a == 0) {
        out_first = f;
        out_last = l;
        return;
    }
    const int64_t first = int64_t(f) >> a;
    out_first = int32_t(high ? std::max<int64_t>(0, first - 1) : first);
    // A line of one sample has no high-pass part: this gives -1, below out_first, which
    // coded_window() turns into an empty range.
    const int64_t last_of_band = high ? (((int64_t(n) - 1) >> (a - 1)) - 1) >> 1 : (int64_t(n) - 1) >> a;
    const int64_t reach = l == 0 ? 0 : ((int64_t(l) - 1) >> a) + 1;
    out_last = int32_t(std::min(last_of_band, reach));
}

} // namespace Quillmark
