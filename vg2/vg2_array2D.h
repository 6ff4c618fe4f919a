// Two-dimensional sample arrays of one or more bands. Band buffers move
// between arrays by pointer together with their owns flag; only the owner
// frees a buffer. Owned buffers come from allocate_samples, so that an
// integer buffer can be handed on as a float buffer (move_to_float) and
// freed by either kind of array. A buffer remembers the budget it was
// counted against, so that whichever array frees it gives the bytes back.
#ifndef VG2_ARRAY2D_H
#define VG2_ARRAY2D_H

#include <cstdint>
#include <vector>

#include "qm_memoryBudget.h"

namespace Quillmark {

// Largest block of samples one array may hold across all its bands: no
// more than a whole decode may hold. Sizes follow from region and image
// fields, so they are refused before any allocation ("[4][2095]Memory
// allocation error.").
constexpr int64_t ARRAY2D_MAX_BYTES = int64_t(MEMORY_BUDGET);

template <typename T>
class Array2D {
public:
    // No bands, no samples.
    Array2D();
    // Takes the given band pointers (the pointer array itself stays the
    // caller's). A stride of 0 or less means the width. With bands given,
    // every band's owns flag is set to owns; an owned band must come from
    // allocate_samples. Without bands the array has band_count bands that
    // hold no buffer yet.
    Array2D(T** bands, int32_t width, int32_t height, int32_t band_count, int32_t row_stride,
            bool owns);
    // A one-band array with the source's geometry that takes over band i of
    // the source. "[4][2320]" for an index outside the source's bands.
    Array2D(Array2D& source, int32_t i);
    // Takes over every band of other, which is left empty.
    Array2D(Array2D&& other) noexcept;
    Array2D(const Array2D&) = delete;
    Array2D& operator=(const Array2D&) = delete;
    Array2D& operator=(Array2D&&) = delete;
    virtual ~Array2D();

    // Band i takes the single band of a, whose entry becomes null and not
    // owned. "[4][2321]" unless a has one band, i is a band of this array and
    // a's width, height and stride equal this array's.
    void set_band(Array2D& a, int32_t i);
    // Copies every band into destination with its corner at (x, y), then
    // frees this array's owned bands. "[4][2326]" when the destination is too
    // small (or x, y negative), "[4][2327]" when the band counts differ.
    void insert(Array2D& destination, int32_t x, int32_t y);
    // Hands buffers, flags and geometry to a new float array, leaving this
    // one empty; every sample keeps its bits. Meant for Array2D<int32_t>.
    Array2D<float> move_to_float();

    int32_t band_count() const { return band_count_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t row_stride() const { return row_stride_; }
    // Null when band i holds no buffer (or i is not a band).
    T* band(int32_t i) const;
    bool owns_band(int32_t i) const;
    // True when every band holds a buffer.
    bool has_samples() const;
    // Gives every band without a buffer an owned buffer of height x stride
    // samples, all 0 unless zeroed is false (for buffers that are written
    // whole before they are read). "[4][2095]" above ARRAY2D_MAX_BYTES or
    // past the array's budget.
    void allocate_bands(bool zeroed = true);
    // Frees the owned bands and clears every band pointer.
    void release_bands();
    // Sets every sample of every band that holds a buffer.
    void fill(T value);

    // The budget that new buffers of this array are counted against (none
    // by default); arrays made from this one take it over.
    void set_memory_budget(MemoryBudget* budget) { budget_ = budget; }
    MemoryBudget* memory_budget() const { return budget_; }

    // Samples, value-initialised unless zeroed is false; count checked
    // against ARRAY2D_MAX_BYTES and reserved in the budget when one is given.
    static T* allocate_samples(int64_t count, bool zeroed = true, MemoryBudget* budget = nullptr);
    // Frees and gives the bytes back to the budget they were counted against.
    static void free_samples(void* samples);

    // Band-sequential visit: band 0 row by row, then band 1 from the same
    // start position, and so on.
    class BSQIterator {
    public:
        // NullPointerException when a band holds no buffer.
        explicit BSQIterator(Array2D& array);
        bool at_end() const { return band_ >= array_->band_count_; }
        T& operator*() const;
        BSQIterator& operator++();
        // Moves the start to row n / width, column n % width; allowed only
        // while the iterator stands on its first sample ("[4][2328]").
        BSQIterator& operator+=(int32_t n);

    private:
        void settle();
        Array2D* array_;
        int32_t band_ = 0;
        int32_t row_ = 0;
        int32_t column_ = 0;
        int32_t start_row_ = 0;
        int32_t start_column_ = 0;
        bool moved_ = false;
    };

    // Band-interleaved visit: one position in every band, band 0 first, then
    // the next position, row by row.
    class BIPIterator {
    public:
        // NullPointerException when a band holds no buffer.
        explicit BIPIterator(Array2D& array);
        bool at_end() const { return row_ >= array_->height_ || array_->band_count_ == 0; }
        T& operator*() const;
        BIPIterator& operator++();
        int32_t band() const { return band_; }

    private:
        Array2D* array_;
        int32_t band_ = 0;
        int32_t row_ = 0;
        int32_t column_ = 0;
    };

protected:
    // Geometry of bands that hold no buffer yet; frees what is held.
    void reset_geometry(int32_t band_count, int32_t width, int32_t height);

private:
    template <typename U>
    friend class Array2D;
    void ensure_band_slots();

    std::vector<T*> bands_;
    std::vector<int32_t> owns_;
    int32_t band_count_ = 0;
    int32_t row_stride_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    MemoryBudget* budget_ = nullptr;
};

extern template class Array2D<float>;
extern template class Array2D<int32_t>;

}  // namespace Quillmark

#endif
