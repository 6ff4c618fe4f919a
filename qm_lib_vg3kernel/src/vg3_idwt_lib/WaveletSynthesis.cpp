/*
 * Produces the rows of an image window by pulling them through a chain of WaveletLevel objects,
 * finest first. The constructor checks the arguments, works out which columns and rows the levels
 * must deliver, and reserves and allocates their lines. produce_rows then asks level 0 for one row
 * at a time, and that level draws on the coarser ones linked behind it. The row is copied to the
 * caller's buffers and, when coded_level_ is above 0, completed with a residual subband. status_
 * joins the two stages: no row is produced unless construction ended in VG3_OK.
 */
#include "WaveletSynthesis.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Quillmark {

WaveletSynthesis::WaveletSynthesis(uint8_t levels, uint32_t height, uint32_t width,
                                   uint16_t band_count, const VG3Rect& window,
                                   int8_t coded_level, int32_t synthesis_mode, bool floor_flag,
                                   bool& ok, MemoryBudget* budget)
    : levels_count_(levels),
      coded_level_(coded_level),
      band_count_(band_count),
      synthesis_mode_(synthesis_mode),
      floor_(floor_flag),
      height_(height),
      width_(width),
      window_(window),
      status_(VG3_INVALID_ARGUMENT),
      source_(nullptr),
      reserved_(budget) {
    // A plain return further down means refusal with the initial VG3_INVALID_ARGUMENT; the memory
    // failures overwrite status_ before they return.
    ok = false;
    // Mode 1 (horizontal wrap-around) has no defined border handling; only
    // the plain mode is synthesised.
    if (synthesis_mode != 0) return;
    if (height <= 2 || width <= 2 || band_count == 0 || levels > WAVELET_MAX_LEVELS) return;
    if (height > WAVELET_MAX_SIZE || width > WAVELET_MAX_SIZE) return;
    if (window.x0 < 0 || window.y0 < 0 || window.is_empty()) return;
    // Both ends are inclusive, so a window ending at column 99 needs a width of at least 100. The
    // cast turns a negative end into a huge value, which is refused here too.
    if (static_cast<uint32_t>(window.x1) >= width || static_cast<uint32_t>(window.y1) >= height)
        return;
    try {
        rows_.assign(band_count, nullptr);
        out_.assign(band_count, nullptr);
    } catch (const std::bad_alloc&) {
        status_ = VG3_OUT_OF_MEMORY;
        return;
    }
    compute_level_windows();
    uint64_t line_bytes = 0;
    for (const auto& level : levels_) line_bytes += level->line_bytes();
    if (!reserved_.try_hold(line_bytes)) {
        status_ = VG3_OUT_OF_MEMORY;
        levels_.clear();
        return;
    }
    // One failed level drops them all, so lines that finer levels already allocated are freed with
    // them.
    for (auto& level : levels_) {
        VG3Status st = level->allocate();
        if (st != VG3_OK) {
            status_ = st;
            levels_.clear();
            return;
        }
    }
    status_ = VG3_OK;
    ok = true;
}

WaveletSynthesis::~WaveletSynthesis() {}

void WaveletSynthesis::compute_level_windows() {
    // From the output level towards the coarsest: each level reads the low
    // columns and rows that its own window with margins needs, and that is
    // the window of the next coarser level.
    int32_t a = window_.x0;
    int32_t b = window_.x1;
    int32_t first_row = window_.y0;
    uint32_t w = width_;
    uint32_t h = height_;
    for (uint8_t k = 0; k < levels_count_; ++k) {
        // Groups count up from the coarsest level while k counts up from the finest: with two
        // levels, k = 0 gets group 2 (subbands 5 .. 8) and k = 1 gets group 1 (1 .. 4).
        const uint8_t group = static_cast<uint8_t>(levels_count_ - k);
        levels_.emplace_back(new WaveletLevel(band_count_, group, w, h, a, b, first_row, floor_));
        const WaveletLevel& level = *levels_.back();
        a = level.low_x0();
        b = level.low_x1();
        first_row = level.first_low_row();
        // Low samples sit at the even positions, so an odd size rounds up: a width of 5 gives 3,
        // then 2.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // Written as k + 1 < size() because size() - 1 would wrap when there are no levels. The links
    // do not own; levels_ does.
    for (size_t k = 0; k + 1 < levels_.size(); ++k) levels_[k]->set_coarser(levels_[k + 1].get());
}

VG3Status WaveletSynthesis::add_extra_band_rows(int32_t r, int32_t** out) {
    // Below full resolution the view is the low band of the next finer
    // level: that level's residual subband completes it.
    if (coded_level_ <= 0) return VG3_OK;
    // rows_ still points at the rows just copied to out. An entry the source leaves untouched
    // would otherwise add that row to itself instead of counting as zeros.
    std::fill(rows_.begin(), rows_.end(), nullptr);
    // The subband right after the last group: two levels end at subband 8, so this is 9. The
    // largest level count, 63, gives 253 and still fits.
    const uint8_t extra = static_cast<uint8_t>(4 * levels_count_ + 1);
    VG3Status st = source_->get_subband_rows(rows_.data(), extra, r, window_.x0, window_.x1);
    if (st != VG3_OK) return st;
    const int32_t n = int32_t(window_.width());
    for (uint16_t b = 0; b < band_count_; ++b) {
        const int32_t* src = rows_[b];
        if (src == nullptr) continue;
        int32_t* dst = out[b];
        for (int32_t i = 0; i < n; ++i) dst[i] = wrap_add(dst[i], src[i]);
    }
    return VG3_OK;
}

VG3Status WaveletSynthesis::produce_rows(int32_t y0, int32_t y1, int32_t** buffers,
                                         int32_t row_stride, SubbandRowSource& source) {
    if (status_ != VG3_OK) return VG3_INVALID_STATE;
    if (y1 < y0 || y0 < window_.y0 || static_cast<uint32_t>(y1) >= height_)
        return VG3_INVALID_ARGUMENT;
    source_ = &source;
    const int32_t n = int32_t(window_.width());
    int32_t** out = out_.data();
    for (int32_t r = y0; r <= y1; ++r) {
        // row_stride counts samples, not bytes: with y0 = 10 and a stride of 256, row 12 starts at
        // sample 512.
        const size_t offset = static_cast<size_t>(r - y0) * static_cast<size_t>(row_stride);
        for (uint16_t b = 0; b < band_count_; ++b) out[b] = buffers[b] + offset;
        // Without levels there is nothing to lift: subband 0 itself supplies the row.
        if (levels_.empty()) {
            std::fill(rows_.begin(), rows_.end(), nullptr);
            VG3Status st = source.get_subband_rows(rows_.data(), 0, r, window_.x0, window_.x1);
            if (st != VG3_OK) return st;
        } else {
            VG3Status st = levels_[0]->get_row(r, source, rows_.data());
            if (st != VG3_OK) return st;
        }
        // This copy must come before add_extra_band_rows, which reuses rows_ for its own pointers
        // and adds to what out already holds.
        for (uint16_t b = 0; b < band_count_; ++b) {
            if (rows_[b] != nullptr)
                std::memcpy(out[b], rows_[b], static_cast<size_t>(n) * sizeof(int32_t));
            else
                std::memset(out[b], 0, static_cast<size_t>(n) * sizeof(int32_t));
        }
        VG3Status st = add_extra_band_rows(r, out);
        if (st != VG3_OK) return st;
    }
    return VG3_OK;
}

}  // namespace Quillmark
