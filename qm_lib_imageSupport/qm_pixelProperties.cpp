#include "qm_pixelProperties.h"

#include <cstring>
#include <limits>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

// ---- ColorSpace ----

const char* ColorSpace::name_of(int32_t kind) {
    switch (kind) {
        case COLOR_SPACE_RGB: return "RGB";
        case COLOR_SPACE_CMYK: return "CMYK";
        case COLOR_SPACE_GRAYSCALE: return "Grayscale";
        case COLOR_SPACE_RGBK: return "RGBK";
        case COLOR_SPACE_YIQ: return "YIQ";
        case COLOR_SPACE_YIQK: return "YIQK";
        case COLOR_SPACE_ELEVATION: return "Elevation";
        case COLOR_SPACE_MULTISPECTRAL: return "Multispectral";
        default: break;
    }
    if (kind >= COLOR_SPACE_USER_FIRST && kind <= COLOR_SPACE_USER_LAST) return "User Defined";
    return "Unknown";
}

int32_t ColorSpace::band_count_of(int32_t kind) {
    switch (kind) {
        case COLOR_SPACE_RGB: return 3;
        case COLOR_SPACE_CMYK: return 4;
        case COLOR_SPACE_GRAYSCALE: return 1;
        case COLOR_SPACE_RGBK: return 4;
        case COLOR_SPACE_YIQ: return 3;
        case COLOR_SPACE_YIQK: return 4;
        // Kinds without a fixed number of bands, such as elevation and multispectral, give 0.
        default: return 0;
    }
}

// ---- PixelProperties ----

int32_t PixelProperties::bytes_per_sample_of(int32_t sample_type) {
    switch (sample_type) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 4;
        case 10: return 4;
        case 11: return 8;
        // An unknown sample type has size 0, which makes the sizes computed from it 0 as well.
        default: return 0;
    }
}

PixelProperties::PixelProperties() = default;

PixelProperties::PixelProperties(int32_t interleave, const ColorSpace& color_space, int32_t sample_type)
    : interleave_(interleave),
      color_space_(color_space),
      bits_per_sample_(8 * bytes_per_sample_of(sample_type)),
      samples_per_pixel_(color_space.band_count() > 0 ? color_space.band_count() : 0),
      row_alignment_(1),
      sample_type_(sample_type) {
    reset_band_order();
}

// Restores the identity order, one entry per colour band: three bands give 0, 1, 2. A negative
// band count is treated as zero.
void PixelProperties::reset_band_order() {
    const int32_t bands = color_space_.band_count() > 0 ? color_space_.band_count() : 0;
    band_order_.resize(static_cast<size_t>(bands));
    for (int32_t i = 0; i < bands; ++i) band_order_[static_cast<size_t>(i)] = i;
}

void PixelProperties::set_color_space(const ColorSpace& color_space) {
    color_space_ = color_space;
    const int32_t bands = color_space.band_count() > 0 ? color_space.band_count() : 0;
    // The sample count is raised to cover the bands but normally not lowered: four samples stay
    // four under a three-band space, so extra samples survive. Grayscale is the exception and sets
    // the count to its own bands.
    if (samples_per_pixel_ < bands || color_space.kind() == COLOR_SPACE_GRAYSCALE) samples_per_pixel_ = bands;
    reset_band_order();
}

void PixelProperties::set_color_space_kind(int32_t kind) {
    ColorSpace cs;
    cs.set_kind(kind);
    set_color_space(cs);
}

void PixelProperties::set_sample_count(int32_t n) {
    if (n < 0) throw InvalidArgumentException("PixelProperties::set_sample_count");
    // Each band order entry must stay a valid sample index. With the order 0, 1, 2, a count of 2
    // is refused because entry 2 would point past the pixel.
    for (int32_t entry : band_order_) {
        if (entry >= n) throw InvalidArgumentException("PixelProperties::set_sample_count");
    }
    samples_per_pixel_ = n;
}

// The array must hold one entry per colour band; null restores the identity order. All entries are
// checked before the copy, so a refused order leaves the old one in place.
void PixelProperties::set_band_order(const int32_t* order) {
    if (!order) {
        reset_band_order();
        return;
    }
    for (size_t i = 0; i < band_order_.size(); ++i) {
        if (order[i] < 0 || order[i] >= samples_per_pixel_)
            throw InvalidArgumentException("PixelProperties::set_band_order");
    }
    std::memcpy(band_order_.data(), order, band_order_.size() * sizeof(int32_t));
}

// ---- PixelValue ----

PixelValue::PixelValue(const PixelProperties& format) : format_(format) {
    samples_.assign(data_size(), 0);
}

// Bytes in one pixel, or 0 when the format has no samples or an unknown sample type.
size_t PixelValue::data_size() const {
    const int32_t n = format_.samples_per_pixel();
    const int32_t b = format_.bytes_per_sample();
    return n > 0 && b > 0 ? static_cast<size_t>(n) * static_cast<size_t>(b) : 0;
}

// Takes the colour bands out of one source pixel and stores them in band order, leaving out extra
// samples. With the order 2, 1, 0, a source of 10, 20, 30 is stored as 30, 20, 10.
template <typename T> void PixelValue::gather(const T* source, const PixelProperties& format) {
    format_ = format;
    format_.set_interleave(0);
    // The order must be reset before the count is lowered. A four-sample source with an order such
    // as 3, 1, 0 would otherwise make set_sample_count(3) throw.
    format_.set_band_order(nullptr);
    format_.set_sample_count(format.band_count() > 0 ? format.band_count() : 0);
    samples_.assign(data_size(), 0);
    // Without a source the value keeps its new format and is all zeros.
    if (!source || samples_.empty()) return;
    // The element size must be the format's, or the copy below would read
    // past the source pixel.
    if (static_cast<size_t>(format.bytes_per_sample()) != sizeof(T))
        throw InvalidArgumentException("PixelValue: sample type does not match the samples");
    const int32_t bands = format.band_count();
    for (int32_t i = 0; i < bands; ++i) {
        const T v = source[format.band_order(i)];
        std::memcpy(samples_.data() + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
    }
}

PixelValue::PixelValue(const float* source, const PixelProperties& format, float window_width, float window_center)
    : window_width_(window_width), window_center_(window_center) {
    gather(source, format);
}

PixelValue::PixelValue(const uint16_t* source, const PixelProperties& format, float window_width,
                       float window_center)
    : window_width_(window_width), window_center_(window_center) {
    gather(source, format);
}

PixelValue::PixelValue(const uint8_t* source, const PixelProperties& format, float window_width,
                       float window_center)
    : window_width_(window_width), window_center_(window_center) {
    gather(source, format);
}

// Copies data_size() bytes exactly as they are, without reordering, so bytes must point to at
// least that many. Null resets the samples to zero.
void PixelValue::set_data(const void* bytes) {
    samples_.assign(data_size(), 0);
    if (bytes && !samples_.empty()) std::memcpy(samples_.data(), bytes, samples_.size());
}

// ---- LookupTable and its searches ----

namespace {

template <typename T> class TypedLookupSearch : public LookupSearch {
public:
    using LookupSearch::LookupSearch;

    // Compares the pixel with every entry and returns the index with the smallest sum of squared
    // differences, or -1 if there is nothing to compare. The pixel must hold one T for each sample
    // of an entry.
    int32_t nearest(const void* pixel) const override {
        const int32_t count = table_->entry_count();
        const uint8_t* data = table_->data();
        if (!data || count <= 0 || !pixel) return -1;
        const int32_t bands = table_->samples_per_entry();
        const T* p = static_cast<const T*>(pixel);
        // Start beyond every finite sum, so a non-empty table always
        // answers an entry.
        double best = std::numeric_limits<double>::infinity();
        int32_t result = -1;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* entry = data + static_cast<size_t>(i) * table_->entry_size();
            double sum = 0.0;
            for (int32_t j = 0; j < bands; ++j) {
                T e;
                std::memcpy(&e, entry + static_cast<size_t>(j) * sizeof(T), sizeof(T));
                // Subtracting as doubles keeps unsigned samples from wrapping. Pixel 12, 20, 27
                // against entry 10, 20, 30 gives 4 + 0 + 9 = 13.
                const double d = static_cast<double>(p[j]) - static_cast<double>(e);
                sum += d * d;
            }
            // The strict comparison lets the lowest index win a tie. The second test accepts the
            // first entry even when its sum is infinite or not a number.
            if (sum < best || result < 0) {
                best = sum;
                result = i;
            }
        }
        return result;
    }

    // The copy searches the table passed in, not the one this object was made for.
    LookupSearch* clone(const LookupTable* table) const override { return new TypedLookupSearch<T>(table); }
};

LookupSearch* make_search(int32_t sample_type, const LookupTable* table) {
    switch (sample_type) {
        case SAMPLE_UINT8: return new TypedLookupSearch<uint8_t>(table);
        case SAMPLE_UINT16: return new TypedLookupSearch<uint16_t>(table);
        case SAMPLE_FLOAT32: return new TypedLookupSearch<float>(table);
        default: return nullptr;
    }
}

}  // namespace

LookupTable::LookupTable() = default;

LookupTable::LookupTable(const ColorSpace& color_space, int32_t entry_count, int32_t sample_type,
                         const void* data) {
    if (sample_type != SAMPLE_UINT8 && sample_type != SAMPLE_UINT16 && sample_type != SAMPLE_FLOAT32)
        throw Exception(message_text(kMsgIllegalSampleType));
    if (entry_count < 0 || entry_count > kMaxEntries || color_space.band_count() < 0)
        throw InvalidArgumentException("LookupTable: entry count");
    format_.set_color_space(color_space);
    format_.set_interleave(0);
    format_.set_sample_type(sample_type);
    format_.set_sample_count(color_space.band_count());
    entry_count_ = entry_count;
    data_.assign(static_cast<size_t>(entry_count) * entry_size(), 0);
    if (data && !data_.empty()) std::memcpy(data_.data(), data, data_.size());
    search_.reset(make_search(sample_type, this));
}

LookupTable::LookupTable(const LookupTable& o)
    : format_(o.format_),
      search_(o.search_ ? o.search_->clone(this) : nullptr),
      entry_count_(o.entry_count_),
      data_(o.data_) {}

LookupTable& LookupTable::operator=(const LookupTable& o) {
    if (this == &o) return *this;
    // Made before any member changes, so a failed allocation here leaves this table as it was.
    std::unique_ptr<LookupSearch> search(o.search_ ? o.search_->clone(this) : nullptr);
    format_ = o.format_;
    data_ = o.data_;
    entry_count_ = o.entry_count_;
    search_ = std::move(search);
    return *this;
}

LookupTable::~LookupTable() = default;

size_t LookupTable::entry_size() const {
    const int32_t n = format_.samples_per_pixel();
    const int32_t b = format_.bytes_per_sample();
    return n > 0 && b > 0 ? static_cast<size_t>(n) * static_cast<size_t>(b) : 0;
}

// Returns a pointer into the table's own storage, valid until that storage is replaced. The type
// must match exactly, which is what lets the typed readers below cast the result.
const uint8_t* LookupTable::entry_address(int32_t index, int32_t sample_type) const {
    if (index < 0 || index >= entry_count_ || data_.empty())
        throw InvalidArgumentException("LookupTable: entry index");
    if (sample_type != format_.sample_type()) throw InvalidArgumentException("LookupTable: entry type");
    return data_.data() + static_cast<size_t>(index) * entry_size();
}

void LookupTable::set_entry(int32_t index, const PixelValue& pixel) {
    // Passing the table's own type means that only the index can be refused here.
    const uint8_t* at = entry_address(index, format_.sample_type());
    if (!pixel.data() || pixel.data_size() < entry_size()) throw InvalidArgumentException("LookupTable: entry pixel");
    // Copies one entry's worth of bytes; anything further in a larger pixel is ignored. The cast
    // only removes the const added by entry_address(), as the storage itself is writable here.
    std::memcpy(const_cast<uint8_t*>(at), pixel.data(), entry_size());
}

const uint8_t* LookupTable::entry_uint8(int32_t index) const { return entry_address(index, SAMPLE_UINT8); }

const uint16_t* LookupTable::entry_uint16(int32_t index) const {
    return reinterpret_cast<const uint16_t*>(entry_address(index, SAMPLE_UINT16));
}

const float* LookupTable::entry_float(int32_t index) const {
    return reinterpret_cast<const float*>(entry_address(index, SAMPLE_FLOAT32));
}

// A table made by the default constructor has no search and answers -1.
int32_t LookupTable::nearest_entry(const void* pixel) const { return search_ ? search_->nearest(pixel) : -1; }

}  // namespace Quillmark
