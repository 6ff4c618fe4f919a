/*
 * Allocates, hands over and frees the band buffers of an array, and walks their samples in two
 * orders. allocate_samples puts a small header in front of the samples and free_samples reads it
 * back, so freeing needs nothing but the sample pointer. bands_ and owns_ run in parallel: both
 * are empty, or both hold band_count_ entries. Transfers clear pointer and flag at the giver, so
 * that its destructor does not free what it gave away. The iterators keep a plain pointer to the
 * array, which must outlive them and keep its bands and geometry during the walk.
 */
#include "vg2_array2D.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "qm_blockPool.h"
#include "qm_exception.h"
#include "qm_messageIds.h"
#include "vg2_errors.h"

namespace Quillmark {

namespace {

[[noreturn]] void raise_allocation() { raise_vg2_text(kMsgMemoryAllocationError); }
[[noreturn]] void raise_invalid_argument() { raise_vg2_text(kMsgInvalidArgument); }

// Stands before every sample buffer: where its bytes were counted. Its size
// keeps the samples at the allocator's alignment.
struct SampleHeader {
    // Null when the buffer was not counted anywhere. Otherwise free_samples calls through this
    // pointer, so the budget must outlive every buffer counted against it.
    MemoryBudget* budget;
    uint64_t bytes;
};
// With 8-byte pointers the header fills these 16 bytes exactly, so a further field needs more room
// here, in a step that keeps the samples aligned.
constexpr size_t kHeaderBytes = 16;
static_assert(sizeof(SampleHeader) <= kHeaderBytes, "the header fits its room");

}  // namespace

// Tries the budget's pool first and the heap second. A count of 0 still gives a non-null pointer,
// just past the header, so an empty band counts as holding a buffer.
template <typename T>
T* Array2D<T>::allocate_samples(int64_t count, bool zeroed, MemoryBudget* budget) {
    // Dividing the limit instead of multiplying the count keeps a huge count from overflowing
    // before it is refused.
    if (count < 0 || count > ARRAY2D_MAX_BYTES / int64_t(sizeof(T))) raise_allocation();
    SampleHeader header{budget, uint64_t(count) * sizeof(T)};
    BlockPool* pool = budget ? budget->pool() : nullptr;
    // A kept block comes with its bytes already counted, perhaps a few more
    // than asked; the header keeps what was counted.
    size_t counted = 0;
    void* storage = pool ? pool->take(size_t(header.bytes), counted) : nullptr;
    if (storage) {
        header.bytes = counted;
    } else {
        // Reserved before the allocation, so a refusal by the heap has exactly these bytes to give
        // back. Only sample bytes are counted, not the header's 16.
        if (budget) budget->reserve(header.bytes);
        try {
            storage = ::operator new(kHeaderBytes + size_t(header.bytes));
        } catch (const std::bad_alloc&) {
            if (budget) budget->release(header.bytes);
            raise_allocation();
        }
    }
    std::memcpy(storage, &header, sizeof header);
    T* samples = reinterpret_cast<T*>(static_cast<unsigned char*>(storage) + kHeaderBytes);
    // Default construction of float or int32_t writes nothing: without zeroed the samples are
    // indeterminate and must be written before they are read.
    if (zeroed)
        std::uninitialized_value_construct_n(samples, size_t(count));
    else
        std::uninitialized_default_construct_n(samples, size_t(count));
    return samples;
}

// Steps back over the header to find the start of the storage. A pointer that did not come from
// allocate_samples has no header there, which is why such a band must never be marked as owned.
template <typename T>
void Array2D<T>::free_samples(void* samples) {
    if (!samples) return;
    void* storage = static_cast<unsigned char*>(samples) - kHeaderBytes;
    SampleHeader header;
    std::memcpy(&header, storage, sizeof header);
    // When the pool keeps the block, its bytes stay counted in the budget; releasing them here as
    // well would count them out twice, since take hands the block on as already counted.
    if (header.budget && header.budget->pool() &&
        header.budget->pool()->give(storage, size_t(header.bytes)))
        return;
    if (header.budget) header.budget->release(header.bytes);
    ::operator delete(storage);
}

template <typename T>
Array2D<T>::Array2D() = default;

// row_stride_ is worked out from the parameter width, because the member width_ is initialised
// after it. For width 5, a stride of 0 becomes 5, while a stride of 3 is refused.
template <typename T>
Array2D<T>::Array2D(T** bands, int32_t width, int32_t height, int32_t band_count,
                    int32_t row_stride, bool owns)
    : band_count_(band_count),
      row_stride_(row_stride > 0 ? row_stride : width),
      width_(width),
      height_(height) {
    // Raised before any pointer is stored, so after a failure the buffers are still the caller's
    // to free, even with owns set.
    if (band_count < 0 || width < 0 || height < 0 || row_stride_ < width) raise_invalid_argument();
    if (bands) {
        bands_.assign(bands, bands + band_count);
        owns_.assign(size_t(band_count), owns ? 1 : 0);
    }
}

template <typename T>
Array2D<T>::Array2D(Array2D& source, int32_t i)
    : band_count_(1), row_stride_(source.row_stride_), width_(source.width_),
      height_(source.height_), budget_(source.budget_) {
    if (i < 0 || i >= source.band_count_) raise_vg2_text(kMsgArray2DCtor3Error1);
    // The slots are made before the source is touched: if this allocation throws, the source still
    // holds its band.
    bands_.assign(1, nullptr);
    owns_.assign(1, 0);
    if (!source.bands_.empty()) {
        bands_[0] = source.bands_[size_t(i)];
        owns_[0] = source.owns_[size_t(i)];
        source.bands_[size_t(i)] = nullptr;
        source.owns_[size_t(i)] = 0;
    }
}

template <typename T>
Array2D<T>::Array2D(Array2D&& other) noexcept
    : bands_(std::move(other.bands_)),
      owns_(std::move(other.owns_)),
      band_count_(other.band_count_),
      row_stride_(other.row_stride_),
      width_(other.width_),
      height_(other.height_),
      budget_(other.budget_) {
    other.bands_.clear();
    other.owns_.clear();
    other.band_count_ = other.row_stride_ = other.width_ = other.height_ = 0;
}

template <typename T>
Array2D<T>::~Array2D() {
    release_bands();
}

template <typename T>
T* Array2D<T>::band(int32_t i) const {
    if (i < 0 || size_t(i) >= bands_.size()) return nullptr;
    return bands_[size_t(i)];
}

template <typename T>
bool Array2D<T>::owns_band(int32_t i) const {
    if (i < 0 || size_t(i) >= owns_.size()) return false;
    return owns_[size_t(i)] != 0;
}

// An array of no bands answers true, while one whose slots were never made answers false.
template <typename T>
bool Array2D<T>::has_samples() const {
    if (band_count_ == 0) return true;
    if (bands_.empty()) return false;
    for (T* b : bands_)
        if (!b) return false;
    return true;
}

template <typename T>
void Array2D<T>::ensure_band_slots() {
    if (bands_.empty()) {
        bands_.assign(size_t(band_count_), nullptr);
        owns_.assign(size_t(band_count_), 0);
    }
}

template <typename T>
void Array2D<T>::allocate_bands(bool zeroed) {
    // Two 32-bit factors cannot overflow 64 bits. The test below divides by the band count for the
    // same reason, and the band_count_ > 0 check guards that division.
    const int64_t per_band = int64_t(height_) * row_stride_;
    if (band_count_ > 0 && per_band > ARRAY2D_MAX_BYTES / int64_t(sizeof(T)) / band_count_)
        raise_allocation();
    // Refused whole, before a first band is taken: the product is below
    // ARRAY2D_MAX_BYTES here.
    if (budget_ && uint64_t(per_band) * sizeof(T) * uint64_t(band_count_) > budget_->available())
        raise_allocation();
    ensure_band_slots();
    for (size_t b = 0; b < bands_.size(); ++b) {
        // Bands already held, owned or borrowed, are kept with their contents; zeroed applies only
        // to the new ones.
        if (bands_[b]) continue;
        // If a later band fails, those made before it stay in their slots with their flag set, and
        // release_bands or the destructor frees them.
        bands_[b] = allocate_samples(per_band, zeroed, budget_);
        owns_[b] = 1;
    }
}

// Keeps the geometry and the slots, so allocate_bands can fill the array again. Borrowed buffers
// are only forgotten.
template <typename T>
void Array2D<T>::release_bands() {
    for (size_t b = 0; b < bands_.size(); ++b) {
        if (owns_[b]) free_samples(bands_[b]);
        bands_[b] = nullptr;
        owns_[b] = 0;
    }
}

// Writes width_ samples in each row; the padding up to the stride is left as it was.
template <typename T>
void Array2D<T>::fill(T value) {
    for (T* b : bands_) {
        if (!b) continue;
        for (int32_t r = 0; r < height_; ++r) {
            T* row = b + size_t(r) * size_t(row_stride_);
            for (int32_t c = 0; c < width_; ++c) row[c] = value;
        }
    }
}

template <typename T>
void Array2D<T>::reset_geometry(int32_t band_count, int32_t width, int32_t height) {
    if (band_count < 0 || width < 0 || height < 0) raise_invalid_argument();
    // Must run before the vectors are cleared, since they hold the only record of what is owned.
    release_bands();
    bands_.clear();
    owns_.clear();
    band_count_ = band_count;
    width_ = width;
    height_ = height;
    row_stride_ = width;
}

template <typename T>
void Array2D<T>::set_band(Array2D& a, int32_t i) {
    if (a.band_count_ != 1 || i < 0 || i >= band_count_ || a.height_ != height_ ||
        a.width_ != width_ || a.row_stride_ != row_stride_)
        raise_vg2_text(kMsgArray2DSetBandError1);
    ensure_band_slots();
    T* buffer = a.bands_.empty() ? nullptr : a.bands_[0];
    const int32_t owned = a.owns_.empty() ? 0 : a.owns_[0];
    if (!a.bands_.empty()) {
        a.bands_[0] = nullptr;
        a.owns_[0] = 0;
    }
    // The replaced buffer would otherwise be lost.
    if (owns_[size_t(i)] && bands_[size_t(i)] != buffer) free_samples(bands_[size_t(i)]);
    bands_[size_t(i)] = buffer;
    owns_[size_t(i)] = owned;
}

template <typename T>
void Array2D<T>::insert(Array2D& destination, int32_t x, int32_t y) {
    // The sums are taken in 64 bits: x = 2147483647 with a width of 1 would overflow int32_t and
    // could slip past the test.
    if (x < 0 || y < 0 || int64_t(destination.width_) < int64_t(x) + width_ ||
        int64_t(destination.height_) < int64_t(y) + height_)
        raise_vg2_text(kMsgArray2DInsertError1);
    if (destination.band_count_ != band_count_) raise_vg2_text(kMsgArray2DInsertError2);
    for (int32_t b = 0; b < band_count_; ++b) {
        const T* from = band(b);
        T* to = destination.band(b);
        // Bands before the missing one have already been copied by then, but this array still
        // holds all its buffers.
        if (!from || !to) throw NullPointerException();
        for (int32_t r = 0; r < height_; ++r)
            std::memcpy(to + (size_t(y) + size_t(r)) * size_t(destination.row_stride_) + size_t(x),
                        from + size_t(r) * size_t(row_stride_), size_t(width_) * sizeof(T));
    }
    release_bands();
}

template <typename T>
Array2D<float> Array2D<T>::move_to_float() {
    Array2D<float> result;
    result.band_count_ = band_count_;
    result.row_stride_ = row_stride_;
    result.width_ = width_;
    result.height_ = height_;
    result.budget_ = budget_;
    result.owns_ = std::move(owns_);
    result.bands_.assign(bands_.size(), nullptr);
    // Covers the padding too, so that the whole buffer consists of floats afterwards.
    const size_t samples = size_t(height_) * size_t(row_stride_);
    for (size_t b = 0; b < bands_.size(); ++b) {
        T* from = bands_[b];
        if (!from) continue;
        if constexpr (std::is_same<T, float>::value) {
            result.bands_[b] = from;
        } else {
            static_assert(sizeof(T) == sizeof(float), "samples keep their bits");
            // Ends each integer's lifetime and starts a float with the same
            // bits in its place: the storage is untyped (allocate_samples),
            // so no sample is ever read through a pointer of the wrong type.
            for (size_t k = 0; k < samples; ++k) {
                unsigned char bits[sizeof(float)];
                // Saved first, because the new float starts with an indeterminate value.
                std::memcpy(bits, from + k, sizeof bits);
                float* f = ::new (static_cast<void*>(from + k)) float;
                std::memcpy(f, bits, sizeof bits);
            }
            result.bands_[b] = std::launder(reinterpret_cast<float*>(from));
        }
    }
    bands_.clear();
    owns_.clear();
    band_count_ = row_stride_ = width_ = height_ = 0;
    return result;
}

template <typename T>
Array2D<T>::BSQIterator::BSQIterator(Array2D& array) : array_(&array) {
    // With no positions to visit the iterator starts at its end, and bands without buffers are not
    // refused.
    if (array.width_ <= 0 || array.height_ <= 0) {
        band_ = array.band_count_;
        return;
    }
    for (int32_t b = 0; b < array.band_count_; ++b)
        if (!array.band(b)) throw NullPointerException();
}

template <typename T>
T& Array2D<T>::BSQIterator::operator*() const {
    return array_->bands_[size_t(band_)][size_t(row_) * size_t(array_->row_stride_) +
                                         size_t(column_)];
}

template <typename T>
typename Array2D<T>::BSQIterator& Array2D<T>::BSQIterator::operator++() {
    if (at_end()) return *this;
    moved_ = true;
    if (++column_ >= array_->width_) {
        column_ = 0;
        if (++row_ >= array_->height_) {
            ++band_;
            // The next band begins at the start position, not at its corner: in a 4 by 3 array
            // started with += 6, each band is walked from row 1, column 2.
            row_ = start_row_;
            column_ = start_column_;
        }
    }
    return *this;
}

// Until the first ++, repeated calls add up: += 2 and then += 4 start at sample 6. A start past
// the last row ends the whole visit, not just the first band.
template <typename T>
typename Array2D<T>::BSQIterator& Array2D<T>::BSQIterator::operator+=(int32_t n) {
    if (moved_ || n < 0) raise_vg2_text(kMsgBsqIteratorError1);
    // Also guards the division below, since an array of width 0 is at its end from the beginning.
    if (at_end()) return *this;
    const int64_t start = int64_t(start_row_) * array_->width_ + start_column_ + n;
    const int64_t row = start / array_->width_;
    if (row >= array_->height_) {
        band_ = array_->band_count_;
        return *this;
    }
    start_row_ = row_ = int32_t(row);
    start_column_ = column_ = int32_t(start % array_->width_);
    return *this;
}

template <typename T>
Array2D<T>::BIPIterator::BIPIterator(Array2D& array) : array_(&array) {
    if (array.width_ <= 0 || array.height_ <= 0) {
        row_ = array.height_ > 0 ? array.height_ : 0;
        return;
    }
    for (int32_t b = 0; b < array.band_count_; ++b)
        if (!array.band(b)) throw NullPointerException();
}

template <typename T>
T& Array2D<T>::BIPIterator::operator*() const {
    return array_->bands_[size_t(band_)][size_t(row_) * size_t(array_->row_stride_) +
                                         size_t(column_)];
}

// The band runs fastest: with two bands, both samples of column 0 come before column 1. Position
// and row move only when the band wraps.
template <typename T>
typename Array2D<T>::BIPIterator& Array2D<T>::BIPIterator::operator++() {
    if (at_end()) return *this;
    if (++band_ >= array_->band_count_) {
        band_ = 0;
        if (++column_ >= array_->width_) {
            column_ = 0;
            ++row_;
        }
    }
    return *this;
}

// The header declares these two instantiations extern and the member bodies stand here, so another
// sample type needs its own line in both places.
template class Array2D<float>;
template class Array2D<int32_t>;

}  // namespace Quillmark
