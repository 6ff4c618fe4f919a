// Typed views over raster memory: a block addressed by a data pointer, a
// size, a row stride in bytes and a pixel format. T is uint8_t, uint16_t or
// float.
//
// No address before the start of the block is ever formed: the
// "before-first" and "end" positions are kept as indices and turned into
// pointers only where they lie inside the block (or one past a row).
#ifndef QM_RASTERVIEW_H
#define QM_RASTERVIEW_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qm_exception.h"
#include "qm_geometry.h"
#include "qm_pixelProperties.h"

namespace Quillmark {

// Byte pointer of the same constness as T*, for row arithmetic in bytes.
template <typename T>
using RasterByte = typename std::conditional<std::is_const<T>::value, const uint8_t, uint8_t>::type;

template <typename T> T* advance_bytes(T* p, ptrdiff_t bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<RasterByte<T>*>(p) + bytes);
}

// A position in a pixel run: pixel `index` of a run that starts at `base`
// with `step` elements from one pixel to the next. The index may stand at
// -1 (before the first pixel) or at the count (past the last).
template <typename T> class PixelCursor {
public:
    PixelCursor() = default;
    PixelCursor(T* base, int32_t index, int32_t step) : base_(base), index_(index), step_(step) {}

    // First element of the pixel; only for an index inside the run or at
    // its end.
    T* get() const { return base_ + static_cast<ptrdiff_t>(index_) * step_; }
    T& operator[](int32_t offset) const { return get()[offset]; }
    PixelCursor& operator++() { ++index_; return *this; }
    PixelCursor& operator--() { --index_; return *this; }
    bool operator==(const PixelCursor& o) const { return index_ == o.index_ && base_ == o.base_; }
    bool operator!=(const PixelCursor& o) const { return !(*this == o); }
    int32_t index() const { return index_; }
    int32_t step() const { return step_; }

private:
    T* base_ = nullptr;
    int32_t index_ = 0;
    int32_t step_ = 0;
};

// The pixels of one row as a strided run of T elements.
template <typename T> class PixelRange {
public:
    PixelRange() = default;
    PixelRange(T* base, int32_t step, int32_t count) : base_(base), step_(step), count_(count < 0 ? 0 : count) {}

    void assign(const PixelRange& o) { *this = o; }
    void copy(const PixelRange& o) { *this = o; }
    void clear() { *this = PixelRange(); }

    T* base() const { return base_; }
    int32_t step() const { return step_; }
    int32_t count() const { return count_; }
    // First element of pixel i, 0 <= i <= count.
    T* pixel(int32_t i) const { return base_ + static_cast<ptrdiff_t>(i) * step_; }
    // Plain pointers for forward loops: begin() up to end() by step().
    T* begin() const { return base_; }
    T* end() const { return pixel(count_); }

    PixelCursor<T> first() const { return PixelCursor<T>(base_, 0, step_); }
    PixelCursor<T> past_end() const { return PixelCursor<T>(base_, count_, step_); }
    PixelCursor<T> last() const { return PixelCursor<T>(base_, count_ - 1, step_); }
    PixelCursor<T> before_first() const { return PixelCursor<T>(base_, -1, step_); }

private:
    T* base_ = nullptr;
    int32_t step_ = 0;
    int32_t count_ = 0;
};

// Row cursor of a view. Its pixel run is built only for rows inside the
// view; at the end and before-first positions the run is empty.
template <typename T> class RowIterator {
public:
    RowIterator() = default;
    RowIterator(T* data, int32_t row, int32_t rows, int32_t row_stride, int32_t width, int32_t step)
        : data_(data), row_(row), rows_(rows), row_stride_(row_stride), width_(width), step_(step) {
        rebuild();
    }

    void assign(const RowIterator& o) { *this = o; }
    void copy(const RowIterator& o) { *this = o; }
    void clear() { *this = RowIterator(); }

    void next_row() { ++row_; rebuild(); }
    void previous_row() { --row_; rebuild(); }

    int32_t row() const { return row_; }
    int32_t row_stride() const { return row_stride_; }
    int32_t width() const { return width_; }
    const PixelRange<T>& pixels() const { return range_; }
    // First element of the row; rows inside the view only.
    T* base() const { return range_.base(); }

    bool operator==(const RowIterator& o) const { return row_ == o.row_ && data_ == o.data_; }
    bool operator!=(const RowIterator& o) const { return !(*this == o); }

private:
    void rebuild() {
        if (data_ && row_ >= 0 && row_ < rows_) {
            range_ = PixelRange<T>(advance_bytes(data_, static_cast<ptrdiff_t>(row_) * row_stride_), step_, width_);
        } else {
            range_ = PixelRange<T>();
        }
    }

    T* data_ = nullptr;
    int32_t row_ = 0;
    int32_t rows_ = 0;
    int32_t row_stride_ = 0;
    int32_t width_ = 0;
    int32_t step_ = 0;
    PixelRange<T> range_;
};

template <typename T> class RasterView {
public:
    RasterView() = default;
    // The row stride must be a non-negative whole number of elements, so
    // that every row starts on an element; InvalidArgumentException else.
    RasterView(T* data, const Dimension& size, int32_t row_stride, const PixelProperties& format)
        : data_(data), size_(size), format_(format), row_stride_(row_stride), width_(size.width) {
        if (row_stride < 0 || row_stride % static_cast<int32_t>(sizeof(T)) != 0 || size.width < 0 || size.height < 0)
            throw InvalidArgumentException("RasterView: row stride");
        step_ = format.is_interleaved() ? format.samples_per_pixel() : 1;
        first_row_ = RowIterator<T>(data, 0, size.height, row_stride, size.width, step_);
        end_row_ = RowIterator<T>(data, size.height, size.height, row_stride, size.width, step_);
        last_row_ = RowIterator<T>(data, size.height - 1, size.height, row_stride, size.width, step_);
        before_first_row_ = RowIterator<T>(data, -1, size.height, row_stride, size.width, step_);
    }
    virtual ~RasterView() = default;
    RasterView(const RasterView&) = default;
    RasterView& operator=(const RasterView&) = default;

    T* data() const { return data_; }
    const Dimension& dimension() const { return size_; }
    int32_t width() const { return width_; }
    int32_t height() const { return size_.height; }
    int32_t row_stride() const { return row_stride_; }
    // Elements from one pixel to the next.
    int32_t step() const { return step_; }
    const PixelProperties& pixel_properties() const { return format_; }

    const RowIterator<T>& first_row() const { return first_row_; }
    const RowIterator<T>& end_row() const { return end_row_; }
    const RowIterator<T>& last_row() const { return last_row_; }
    const RowIterator<T>& before_first_row() const { return before_first_row_; }

    // Row y, 0 <= y < height.
    T* row_address(int32_t y) const {
        return advance_bytes(data_, static_cast<ptrdiff_t>(y) * row_stride_);
    }
    // First element of pixel (x, y) inside the view.
    T* pixel_address(int32_t x, int32_t y) const { return row_address(y) + static_cast<ptrdiff_t>(x) * step_; }
    PixelRange<T> row(int32_t y) const { return PixelRange<T>(row_address(y), step_, width_); }

private:
    T* data_ = nullptr;
    Dimension size_;
    PixelProperties format_;
    int32_t row_stride_ = 0;
    int32_t width_ = 0;
    int32_t step_ = 0;
    RowIterator<T> first_row_;
    RowIterator<T> end_row_;
    RowIterator<T> last_row_;
    RowIterator<T> before_first_row_;
};

}  // namespace Quillmark

#endif
