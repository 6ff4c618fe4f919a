/*
 * Buffers rows between a producer of whole strips and a consumer of smaller pieces. Appending and
 * taking leave the buffered rows where they are; compact alone moves them, so an address from take
 * holds until then.
 */
#include "vg3_rowFifo.h"

#include <cstring>
#include <new>

#include "vg3_memoryBudget.h"

namespace Quillmark {

RowFifo::RowFifo(uint32_t capacity_rows, uint64_t row_bytes, int32_t first_row)
    : first_(first_row),
      end_(first_row),
      taken_(0),
      capacity_(capacity_rows),
      row_bytes_(row_bytes),
      write_(0) {}

RowFifo::~RowFifo() {}

VG3Status RowFifo::allocate(MemoryBudget* budget) {
    // Both factors are at most 2^32, so the product cannot wrap.
    if (row_bytes_ > VG3_MAX_ROW_FIFO_BYTES) return VG3_OUT_OF_MEMORY;
    const uint64_t bytes = uint64_t(capacity_) * row_bytes_;
    if (bytes > VG3_MAX_ROW_FIFO_BYTES || bytes > SIZE_MAX) return VG3_OUT_OF_MEMORY;
    buffer_.reset();
    held_.set_budget(budget);
    if (!held_.try_hold(bytes)) return VG3_OUT_OF_MEMORY;
    // Zero bytes still allocate one, because a null buffer means not allocated to append and take.
    buffer_.reset(new (std::nothrow) uint8_t[size_t(bytes ? bytes : 1)]);
    return buffer_ ? VG3_OK : VG3_OUT_OF_MEMORY;
}

VG3Status RowFifo::append(uint32_t n, const uint8_t* rows) {
    if (!buffer_ || (n > 0 && rows == nullptr)) return VG3_INVALID_STATE;
    // Taken rows occupy capacity until compact: with capacity 8, 6 rows buffered and 4 of them
    // taken, appending 4 is refused, but fits after a compact.
    if (uint64_t(available_rows()) + n > capacity_) return VG3_INVALID_STATE;
    std::memcpy(buffer_.get() + write_, rows, size_t(uint64_t(n) * row_bytes_));
    write_ += uint64_t(n) * row_bytes_;
    end_ += n;
    return VG3_OK;
}

VG3Status RowFifo::take(uint32_t n, const uint8_t*& rows) {
    rows = nullptr;
    if (!buffer_ || uint64_t(taken_) + n > available_rows()) return VG3_INVALID_STATE;
    // The rows after any taken earlier (the start after a compact).
    rows = buffer_.get() + uint64_t(taken_) * row_bytes_;
    taken_ += n;
    return VG3_OK;
}

void RowFifo::compact() {
    if (taken_ == 0) return;
    const uint64_t drop = uint64_t(taken_) * row_bytes_;
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(buffer_.get(), buffer_.get() + drop, size_t(write_ - drop));
    write_ -= drop;
    first_ += taken_;
    taken_ = 0;
}

}  // namespace Quillmark
