// What a pixel is: colour spaces, pixel formats, single pixels and colour
// lookup tables.
#ifndef QM_PIXELPROPERTIES_H
#define QM_PIXELPROPERTIES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qm_byteOrder.h"

namespace Quillmark {

enum SampleType : int32_t {
    SAMPLE_UINT8 = 0,
    SAMPLE_UINT16 = 1,
    SAMPLE_FLOAT32 = 10
};

// Sample-type code of an element type of the raster views.
template <typename T> struct SampleTypeOf;
template <> struct SampleTypeOf<uint8_t> { static constexpr int32_t value = SAMPLE_UINT8; };
template <> struct SampleTypeOf<uint16_t> { static constexpr int32_t value = SAMPLE_UINT16; };
template <> struct SampleTypeOf<float> { static constexpr int32_t value = SAMPLE_FLOAT32; };

enum ColorSpaceKind : int32_t {
    COLOR_SPACE_NONE = -1,
    COLOR_SPACE_RGB = 0,
    COLOR_SPACE_CMYK = 2,
    COLOR_SPACE_GRAYSCALE = 3,
    COLOR_SPACE_RGBK = 4,
    COLOR_SPACE_YIQ = 10,
    COLOR_SPACE_YIQK = 11,
    COLOR_SPACE_ELEVATION = 2000,
    COLOR_SPACE_MULTISPECTRAL = 3000,
    COLOR_SPACE_USER_FIRST = 50001,
    COLOR_SPACE_USER_LAST = 99998
};

// Colour-space code (first field) and band count (second field).
class ColorSpace : public ValuePair {
public:
    ColorSpace() : ValuePair(COLOR_SPACE_NONE, 0) {}
    ColorSpace(int32_t kind, int32_t band_count) : ValuePair(kind, band_count) {}

    // Code with the band count of the code's table entry (0 for codes
    // without a fixed count). Images whose colour space comes from their
    // metadata use ValuePair::set to carry their real band count.
    void set_kind(int32_t kind) { set(kind, band_count_of(kind)); }
    void assign(const ColorSpace& o) { copy(o); }

    bool equals(const ColorSpace& o) const { return first() == o.first() && second() == o.second(); }
    bool differs(const ColorSpace& o) const { return !equals(o); }
    bool kind_differs(int32_t kind) const { return first() != kind; }
    bool operator==(const ColorSpace& o) const { return equals(o); }
    bool operator!=(const ColorSpace& o) const { return !equals(o); }

    const char* name() const { return name_of(first()); }
    int32_t kind() const { return first(); }
    int32_t band_count() const { return second(); }

    static const char* name_of(int32_t kind);
    static int32_t band_count_of(int32_t kind);
};

// A complete pixel format. Invariant kept by every setter: each band-order
// entry lies in [0, samples per pixel), so band i of a pixel is always
// inside the pixel's samples.
class PixelProperties {
public:
    // Interleaved 8-bit RGB, 3 samples, alignment 1, identity band order.
    PixelProperties();
    // Samples per pixel = the colour space's band count, 8 bits per byte of
    // the sample type, alignment 1, identity band order.
    PixelProperties(int32_t interleave, const ColorSpace& color_space, int32_t sample_type);
    PixelProperties(const PixelProperties&) = default;
    PixelProperties& operator=(const PixelProperties&) = default;
    void assign(const PixelProperties& o) { *this = o; }

    // Both reset the band order to the identity; the sample count grows to
    // the band count when smaller, and becomes it for Grayscale.
    void set_color_space(const ColorSpace& color_space);
    void set_color_space_kind(int32_t kind);
    // InvalidArgumentException when n is negative or below an entry of the
    // band order.
    void set_sample_count(int32_t n);
    // Copies band-count entries, or makes the identity for null;
    // InvalidArgumentException when an entry is outside [0, samples).
    void set_band_order(const int32_t* order);
    void set_interleave(int32_t code) { interleave_ = code; }
    void set_bits_per_sample(int32_t bits) { bits_per_sample_ = bits; }
    void set_row_alignment(int32_t bytes) { row_alignment_ = bytes; }
    void set_sample_type(int32_t type) { sample_type_ = type; }

    int32_t interleave() const { return interleave_; }
    bool is_interleaved() const { return interleave_ == 0; }
    const ColorSpace& color_space() const { return color_space_; }
    int32_t band_count() const { return color_space_.band_count(); }
    int32_t bits_per_sample() const { return bits_per_sample_; }
    int32_t samples_per_pixel() const { return samples_per_pixel_; }
    int32_t row_alignment() const { return row_alignment_; }
    // band_count() entries.
    const int32_t* band_order() const { return band_order_.data(); }
    int32_t band_order(int32_t band) const { return band_order_[static_cast<size_t>(band)]; }
    int32_t sample_type() const { return sample_type_; }
    int32_t bytes_per_sample() const { return bytes_per_sample_of(sample_type_); }
    // samples per pixel x bytes per sample.
    int32_t bytes_per_pixel() const { return samples_per_pixel_ * bytes_per_sample(); }

    // 0 -> 1, 1 -> 2, 2 -> 4, 10 -> 4, 11 -> 8, any other -> 0.
    static int32_t bytes_per_sample_of(int32_t sample_type);

private:
    void reset_band_order();

    int32_t interleave_ = 0;
    ColorSpace color_space_{COLOR_SPACE_RGB, 3};
    int32_t bits_per_sample_ = 8;
    int32_t samples_per_pixel_ = 3;
    int32_t row_alignment_ = 1;
    std::vector<int32_t> band_order_{0, 1, 2};
    int32_t sample_type_ = SAMPLE_UINT8;
};

// Largest single-precision value: a window width holding it is not set.
constexpr float kUnsetWindowWidth = 3.40282346638528859812e+38F;

// One pixel in a given format, with its dynamic-range window.
class PixelValue {
public:
    PixelValue() = default;
    // That format with zeroed samples.
    explicit PixelValue(const PixelProperties& format);
    // Gathers the source pixel into colour-space band order: the format
    // becomes interleaved with identity band order and one sample per band.
    // A null source leaves zeroed samples.
    PixelValue(const float* source, const PixelProperties& format, float window_width, float window_center);
    PixelValue(const uint16_t* source, const PixelProperties& format, float window_width, float window_center);
    PixelValue(const uint8_t* source, const PixelProperties& format, float window_width, float window_center);
    PixelValue(const PixelValue&) = default;
    PixelValue& operator=(const PixelValue&) = default;
    void assign(const PixelValue& o) { *this = o; }

    // Copies data_size() bytes, or zeroes the samples for null.
    void set_data(const void* bytes);
    // The sample bytes, or null when the pixel has none.
    const uint8_t* data() const { return samples_.empty() ? nullptr : samples_.data(); }
    uint8_t* data() { return samples_.empty() ? nullptr : samples_.data(); }
    bool has_samples() const { return !samples_.empty(); }
    // samples per pixel x bytes per sample of the format.
    size_t data_size() const;

    const PixelProperties& pixel_properties() const { return format_; }
    float window_width() const { return window_width_; }
    float window_center() const { return window_center_; }
    void set_window_width(float w) { window_width_ = w; }
    void set_window_center(float c) { window_center_ = c; }

    // Converts this pixel into the destination's format through the
    // transformer registry (defined with the transformers).
    void convert_to(PixelValue& destination) const;

private:
    template <typename T> void gather(const T* source, const PixelProperties& format);

    PixelProperties format_;
    std::vector<uint8_t> samples_;
    float window_width_ = kUnsetWindowWidth;
    float window_center_ = 0.0f;
};

class LookupTable;

// Nearest-entry search of one sample type, bound to its table.
class LookupSearch {
public:
    explicit LookupSearch(const LookupTable* table) : table_(table) {}
    virtual ~LookupSearch() = default;
    // Index of the entry closest to the pixel (band-count samples of the
    // table's type) in squared distance; the first wins a tie. -1 only for
    // a table without entries.
    virtual int32_t nearest(const void* pixel) const = 0;
    virtual LookupSearch* clone(const LookupTable* table) const = 0;

protected:
    const LookupTable* table_;
};

// Colour lookup table: entry after entry, band-count samples each.
class LookupTable {
public:
    // Upper bound on entries, far above any palette, so that a count from a
    // file cannot size an allocation.
    static constexpr int32_t kMaxEntries = 1 << 20;

    LookupTable();
    // Raises Exception [4][2392] for a sample type other than 0, 1 and 10,
    // and InvalidArgumentException for a negative or oversized entry count.
    // Null data gives zeroed entries.
    LookupTable(const ColorSpace& color_space, int32_t entry_count, int32_t sample_type, const void* data);
    LookupTable(const LookupTable& o);
    LookupTable& operator=(const LookupTable& o);
    ~LookupTable();
    void assign(const LookupTable& o) { *this = o; }

    // Index and pixel size are checked: InvalidArgumentException when the
    // entry does not exist or the pixel holds fewer bytes than an entry.
    void set_entry(int32_t index, const PixelValue& pixel);
    // Typed pointer to an entry; InvalidArgumentException for an index
    // outside the table or a type other than the table's.
    const uint8_t* entry_uint8(int32_t index) const;
    const uint16_t* entry_uint16(int32_t index) const;
    const float* entry_float(int32_t index) const;

    int32_t nearest_entry(const void* pixel) const;

    int32_t entry_count() const { return entry_count_; }
    bool is_empty() const { return entry_count_ == 0; }
    const PixelProperties& pixel_properties() const { return format_; }
    const ColorSpace& color_space() const { return format_.color_space(); }
    int32_t sample_type() const { return format_.sample_type(); }
    int32_t samples_per_entry() const { return format_.samples_per_pixel(); }
    size_t entry_size() const;
    const uint8_t* data() const { return data_.empty() ? nullptr : data_.data(); }

private:
    const uint8_t* entry_address(int32_t index, int32_t sample_type) const;

    PixelProperties format_;
    std::unique_ptr<LookupSearch> search_;
    int32_t entry_count_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace Quillmark

#endif
