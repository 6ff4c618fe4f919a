/*
 * Decodes the subblocks that cover a rectangle of one subband into separate band buffers. A row
 * request goes to the block cache, which on a miss calls back into decode_region; that walks the
 * subblock grid and hands each subblock to decode_subblock, which gathers its pass lists and runs
 * the decoder. The pass lists, band pointers and scratch buffer are members reused from one
 * subblock to the next, so one object must not serve two requests at once. Rectangles are
 * inclusive at both ends.
 */
#include "DecodeBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qm_exception.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_passList.h"
#include "vg3_subblockDecoder.h"
#include "vg3_subblockGeometry.h"

namespace Quillmark {

// Strides and steps count coefficients, not bytes: with row_stride 10, column_step 1, x 3 and y 2
// the first value lands at index 23. A column_step above 1 leaves the values in between untouched,
// so the destination may be interleaved.
void copy_block(const int32_t* source, uint32_t columns, uint32_t rows, uint32_t source_row_length,
                int32_t* destination, int32_t row_stride, int32_t column_step, int32_t x,
                int32_t y) {
    int32_t* dst = destination + ptrdiff_t(y) * row_stride + ptrdiff_t(x) * column_step;
    for (uint32_t r = 0; r < rows; ++r) {
        const int32_t* src = source + size_t(r) * source_row_length;
        int32_t* d = dst + ptrdiff_t(r) * row_stride;
        if (column_step == 1) {
            std::memcpy(d, src, size_t(columns) * sizeof(int32_t));
        } else {
            for (uint32_t c = 0; c < columns; ++c) d[ptrdiff_t(c) * column_step] = src[c];
        }
    }
}

namespace {

// No band of the subblock has a coded plane: it decodes to zeros.
bool without_coded_planes(const PassListSet& passes, uint16_t band_count) {
    // A missing list counts the same as a list without a present plane; one band with a plane is
    // enough to need the decoder.
    for (uint16_t b = 0; b < band_count; ++b) {
        const PassList* list = passes.get(b);
        if (list != nullptr && list->first_present() != NO_PLANE) return false;
    }
    return true;
}

void zero_block(int32_t* destination, uint32_t columns, uint32_t rows, int32_t row_stride,
                int32_t column_step, int32_t x, int32_t y) {
    int32_t* dst = destination + ptrdiff_t(y) * row_stride + ptrdiff_t(x) * column_step;
    for (uint32_t r = 0; r < rows; ++r) {
        int32_t* d = dst + ptrdiff_t(r) * row_stride;
        if (column_step == 1) {
            std::memset(d, 0, size_t(columns) * sizeof(int32_t));
        } else {
            for (uint32_t c = 0; c < columns; ++c) d[ptrdiff_t(c) * column_step] = 0;
        }
    }
}

}  // namespace

DecodeBase::DecodeBase(const VG3ImageInfoRecord& record, PlaneStoreClient* client,
                       ProgressDelegate* progress, InterruptDelegate* interrupt)
    : record_(record),
      band_count_(record.band_count()),
      progress_(progress),
      interrupt_(interrupt),
      client_(client) {}

DecodeBase::~DecodeBase() {
    cache_.reset();
}

VG3Status DecodeBase::get_subband_rows(int32_t** rows, uint8_t subband, int32_t row, int32_t x0,
                                       int32_t x1) {
    if (subband >= record_.subband_count()) return VG3_OK;
    const VG3SubbandInfo& info = record_.subband(subband);
    // The cache works out its block row from these values without checking them again, so a
    // negative or too large row or column must stop here.
    if (row < 0 || x0 < 0 || x1 < x0 || uint32_t(x1) >= info.width || uint32_t(row) >= info.height)
        return VG3_INVALID_ARGUMENT;
    // Built at the first request and given the budget known at that moment; a budget set later
    // does not reach an existing cache.
    if (!cache_) {
        try {
            cache_.reset(new SubbandBlockCache(record_, budget_));
        } catch (const std::bad_alloc&) {
            return VG3_OUT_OF_MEMORY;
        }
    }
    return cache_->get_rows(*this, rows, subband, row, x0, x1);
}

// Stops at the first subblock that fails, with the buffers already written in part. The cache
// therefore marks a block valid only after this has returned VG3_OK.
VG3Status DecodeBase::decode_region(uint8_t subband, int32_t* const* buffers, int32_t row_stride,
                                    const CoefficientRect& rect, int32_t column_step) {
    const uint32_t s = record_.subblock_size();
    if (s == 0 || subband >= record_.subband_count() || rect.x0 < 0 || rect.y0 < 0 ||
        rect.x1 < rect.x0 || rect.y1 < rect.y0)
        return VG3_INVALID_ARGUMENT;
    const VG3SubbandInfo& info = record_.subband(subband);
    if (uint32_t(rect.x1) >= info.width || uint32_t(rect.y1) >= info.height)
        return VG3_INVALID_ARGUMENT;
    // Inclusive grid range: with subblocks of 64, x0 = 100 and x1 = 200 give columns 1 to 3, and
    // the parts outside the rectangle are cut off in decode_subblock.
    for (uint32_t row = uint32_t(rect.y0) / s; row <= uint32_t(rect.y1) / s; ++row) {
        for (uint32_t col = uint32_t(rect.x0) / s; col <= uint32_t(rect.x1) / s; ++col) {
            const uint32_t index = record_.subblock_index(subband, row, col);
            VG3Status st;
            // Covers the allocations in decode_subblock too, such as the pass lists and the
            // scratch buffer, so running out of memory comes back as a status.
            try {
                SubblockGeometry geometry(record_, subband, index);
                // Only state 0 goes on to the decoder. States 1 and 2 leave by exception, not by
                // status.
                switch (geometry.state()) {
                    case 0: break;
                    case 1: throw UnimplementedException("DecodeBase", 449);
                    case 2: throw UnimplementedException("DecodeBase", 458);
                    default: return VG3_NOT_SUPPORTED;
                }
                SubblockDecoder decoder(geometry.coded_window(), band_count_);
                decoder.set_interrupt_delegate(interrupt_);
                decoder.set_work_budget(work_);
                st = decode_subblock(subband, index, buffers, rect, column_step, row_stride,
                                     decoder);
            } catch (const std::bad_alloc&) {
                return VG3_OUT_OF_MEMORY;
            }
            if (st != VG3_OK) return st;
        }
    }
    return VG3_OK;
}

// Takes one of three ways: zeros for a subblock without coded planes, decoding straight into the
// caller's buffers when it lies wholly in the rectangle, or decoding into scratch and copying the
// overlap.
VG3Status DecodeBase::decode_subblock(uint8_t subband, uint32_t index, int32_t* const* buffers,
                                      const CoefficientRect& rect, int32_t column_step,
                                      int32_t row_stride, SubblockDecoder& decoder) {
    const int32_t s = record_.subblock_size();
    uint16_t row = 0, col = 0;
    record_.subblock_position(subband, index, row, col);
    uint32_t w = 0, h = 0;
    record_.subblock_extent(subband, index, w, h);
    const int32_t ox = int32_t(col) * s;
    const int32_t oy = int32_t(row) * s;
    // Last column and row of the subblock, inclusive like the rectangle. An edge subblock may be
    // smaller than s, so the extent comes from the record.
    const int32_t ex = ox + int32_t(w) - 1;
    const int32_t ey = oy + int32_t(h) - 1;
    if (w == 0 || h == 0 || ex < rect.x0 || ox > rect.x1 || ey < rect.y0 || oy > rect.y1)
        return VG3_OK;
    if (!passes_) passes_.reset(new PassListSet(band_count_));
    VG3Status st = collect_passes(subband, index, *passes_);
    if (st != VG3_OK) return st;
    band_pointers_.resize(band_count_);
    const int32_t cx0 = std::max(rect.x0, ox), cx1 = std::min(rect.x1, ex);
    const int32_t cy0 = std::max(rect.y0, oy), cy1 = std::min(rect.y1, ey);
    // A subblock above the coefficient limit does not take this shortcut even when it has no coded
    // plane; it goes on to the decoder.
    if (uint64_t(w) * h <= VG3_MAX_SUBBLOCK_COEFFICIENTS &&
        without_coded_planes(*passes_, band_count_)) {
        // Only the overlap is written: a sparse tile of large subblocks costs
        // what the scene needs, not a whole subblock per request.
        for (uint16_t b = 0; b < band_count_; ++b)
            zero_block(buffers[b], uint32_t(cx1 - cx0 + 1), uint32_t(cy1 - cy0 + 1), row_stride,
                       column_step, cx0 - rect.x0, cy0 - rect.y0);
    } else if (ox >= rect.x0 && ex <= rect.x1 && oy >= rect.y0 && ey <= rect.y1) {
        // Wholly inside: decode in place.
        for (uint16_t b = 0; b < band_count_; ++b)
            band_pointers_[b] = buffers[b] + ptrdiff_t(ox - rect.x0) * column_step +
                                ptrdiff_t(oy - rect.y0) * row_stride;
        // The decoder writes with the caller's step and stride, so no copy is needed.
        st = decoder.run(*passes_, band_pointers_.data(), column_step, row_stride);
    } else {
        // Subblock sides come from the file: bound the product before it is
        // sized in a 32-bit size_t.
        const uint64_t count = uint64_t(w) * h * band_count_;
        if (count * sizeof(int32_t) > VG3_MAX_SUBBAND_BLOCK_BYTES) return VG3_OUT_OF_MEMORY;
        const size_t area = size_t(w) * h;
        // Scratch only grows, so a smaller subblock reuses it. The bytes are held in the budget
        // before the resize.
        if (scratch_.size() < size_t(count)) {
            if (!scratch_held_.try_hold(count * sizeof(int32_t))) return VG3_OUT_OF_MEMORY;
            scratch_.resize(size_t(count));
        }
        // Bands lie one after another: a 64 x 64 subblock with three bands starts them at 0, 4096
        // and 8192.
        for (uint16_t b = 0; b < band_count_; ++b) band_pointers_[b] = &scratch_[b * area];
        st = decoder.run(*passes_, band_pointers_.data(), 1, int32_t(w));
        if (st == VG3_OK) {
            // Source offsets count from the subblock's origin, destination offsets from the
            // rectangle's. With ox = 64 and rect.x0 = 70, column 6 of the scratch goes to column 0
            // of the buffer.
            for (uint16_t b = 0; b < band_count_; ++b)
                copy_block(band_pointers_[b] + size_t(cy0 - oy) * w + size_t(cx0 - ox),
                           uint32_t(cx1 - cx0 + 1), uint32_t(cy1 - cy0 + 1), w, buffers[b],
                           row_stride, column_step, cx0 - rect.x0, cy0 - rect.y0);
        }
    }
    if (st != VG3_OK) return st;
    // Asked once per subblock that was decoded or zeroed; a status other than VG3_OK ends the walk
    // in decode_region.
    if (interrupt_ != nullptr) return interrupt_->check_interrupt();
    return VG3_OK;
}

VG3Status DecodeBase::collect_passes(uint8_t subband, uint32_t subblock, PassListSet& passes) {
    // The client is needed only here, so a subclass that overrides this method can work without
    // one.
    if (client_ == nullptr) return VG3_INVALID_STATE;
    return collect_pass_records(*client_, subband, subblock, passes);
}

}  // namespace Quillmark
