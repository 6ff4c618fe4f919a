#include "qm_image.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ostream>

#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

namespace {

[[noreturn]] void raise_unknown_color_space() { throw Exception(message_text(kMsgUnknownColorSpace)); }

[[noreturn]] void raise_bad_key(const char* key) { throw DataFormatException(key); }

// Window values travel as floats; a width at or beyond the float range is
// the "not set" width.
float window_to_float(double v) {
    // Clamped before the cast, because converting a double outside the float range is undefined;
    // 1e300 becomes FLT_MAX and -1e300 becomes -FLT_MAX.
    if (v >= static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (v <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(v);
}

// Counts shifts until nothing is left, which gives the position of the highest set bit: 255 gives
// 8, 256 gives 9 and 0 gives 0.
int32_t significant_bits(uint32_t v) {
    int32_t bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

const MetadataElement::Row& first_row(const MetadataHandle& md, const char* key) {
    return md.get(key).row(0);
}

// One sample of the type, at `at` in the machine's byte order.
void store_sample(const MetadataValue& v, int32_t sample_type, uint8_t* at) {
    if (sample_type == SAMPLE_UINT8) {
        *at = v.get_uint8();
    } else if (sample_type == SAMPLE_UINT16) {
        const uint16_t s = v.get_uint16();
        std::memcpy(at, &s, sizeof s);
    } else {
        const float s = static_cast<float>(v.to_double());
        std::memcpy(at, &s, sizeof s);
    }
}

}  // namespace

Image::Image() = default;
Image::~Image() = default;

void* Image::container() const { return nullptr; }

// The presence of the key is enough to turn dithering off; its value is not read.
void Image::init_dither_flag() { dither_ = !metadata().has("IMAGE::NO_DITHER"); }

void Image::init_from_metadata() {
    const MetadataHandle& md = metadata();
    dither_ = !md.has("IMAGE::NO_DITHER");
    init_georeference(md);
    const int32_t sample_type = init_sample_type(md);
    const bool bits_set = init_bits_per_sample(md, sample_type);
    init_dynamic_range_window(md, bits_set);
    const int32_t bands = band_count();
    init_color_space(md, bands);
    init_input_lut(md, bands, sample_type);
    init_no_data(md, bands, sample_type);
}

void Image::init_georeference(const MetadataHandle& md) {
    if (md.has("IMAGE::XY_ORIGIN") && md.has("IMAGE::X_RESOLUTION") && md.has("IMAGE::Y_RESOLUTION")) {
        const MetadataElement::Row& origin = first_row(md, "IMAGE::XY_ORIGIN");
        if (origin.size() < 2) raise_bad_key("IMAGE::XY_ORIGIN");
        geo_ = true;
        upper_left_x_ = origin[0].get_double();
        upper_left_y_ = origin[1].get_double();
        x_resolution_ = md.get("IMAGE::X_RESOLUTION").first_value().get_double();
        y_resolution_ = md.get("IMAGE::Y_RESOLUTION").first_value().get_double();
        if (md.has("IMAGE::X_ROTATION") && md.has("IMAGE::Y_ROTATION")) {
            x_rotation_ = md.get("IMAGE::X_ROTATION").first_value().get_double();
            y_rotation_ = md.get("IMAGE::Y_ROTATION").first_value().get_double();
        }
    } else {
        upper_left_y_ = height() - 1.0;
    }
}

int32_t Image::init_sample_type(const MetadataHandle& md) {
    int32_t sample_type = SAMPLE_UINT8;
    if (md.has("IMAGE::DATA_TYPE")) {
        switch (md.get("IMAGE::DATA_TYPE").first_value().get_uint32()) {
            case 0: sample_type = SAMPLE_UINT8; break;
            case 1: sample_type = SAMPLE_FLOAT32; break;
            case 2: sample_type = SAMPLE_UINT16; break;
            default: raise_unknown_color_space();
        }
    }
    pixel_properties_.set_sample_type(sample_type);
    return sample_type;
}

bool Image::init_bits_per_sample(const MetadataHandle& md, int32_t sample_type) {
    if (sample_type == SAMPLE_FLOAT32 || !md.has("IMAGE::BITS_PER_SAMPLE")) return false;
    const int32_t bits = md.get("IMAGE::BITS_PER_SAMPLE").first_value().get_uint16();
    // Ranges of 2^bits follow from this; more bits than the samples hold
    // cannot be meant.
    if (bits < 1 || bits > 8 * PixelProperties::bytes_per_sample_of(sample_type))
        raise_bad_key("IMAGE::BITS_PER_SAMPLE");
    pixel_properties_.set_bits_per_sample(bits);
    return true;
}

void Image::init_dynamic_range_window(const MetadataHandle& md, bool bits_set) {
    window_width_.reset();
    window_center_.reset();
    if (!md.has("IMAGE::DYNAMIC_RANGE_WINDOW") || !md.has("IMAGE::DYNAMIC_RANGE_LEVEL")) return;
    double width = md.get("IMAGE::DYNAMIC_RANGE_WINDOW").first_value().get_double();
    const double center = md.get("IMAGE::DYNAMIC_RANGE_LEVEL").first_value().get_double();
    if (std::isnan(width) || width < 0.0) raise_bad_key("IMAGE::DYNAMIC_RANGE_WINDOW");
    if (!(std::fabs(center) <= static_cast<double>(FLT_MAX))) raise_bad_key("IMAGE::DYNAMIC_RANGE_LEVEL");
    // Widths beyond the float range mean "not set", as the float maximum does.
    if (width > static_cast<double>(FLT_MAX)) width = static_cast<double>(FLT_MAX);
    window_width_.reset(new double(width));
    window_center_.reset(new double(center));
    // Only a width that a 32-bit integer holds gives a bit count.
    if (!bits_set && width >= 1.0 && width < 2147483648.0) {
        const int32_t n = static_cast<int32_t>(width);
        pixel_properties_.set_bits_per_sample(significant_bits(static_cast<uint32_t>(n - 1)));
    }
}

void Image::init_color_space(const MetadataHandle& md, int32_t bands) {
    if (md.has("IMAGE::COLOR_SCHEME")) {
        const int32_t code = static_cast<int32_t>(md.get("IMAGE::COLOR_SCHEME").first_value().get_uint32());
        // A code with a fixed band count must agree with the image's bands,
        // or every conversion would read samples the pixels do not have.
        const int32_t fixed = ColorSpace::band_count_of(code);
        if (bands < 1 || (fixed > 0 && fixed != bands)) raise_unknown_color_space();
        pixel_properties_.set_color_space(ColorSpace(code, bands));
        return;
    }
    switch (bands) {
        case 1: pixel_properties_.set_color_space(ColorSpace(COLOR_SPACE_GRAYSCALE, 1)); break;
        case 3: pixel_properties_.set_color_space(ColorSpace(COLOR_SPACE_RGB, 3)); break;
        case 4: pixel_properties_.set_color_space(ColorSpace(COLOR_SPACE_CMYK, 4)); break;
        default: raise_unknown_color_space();
    }
}

void Image::init_input_lut(const MetadataHandle& md, int32_t bands, int32_t sample_type) {
    if (!md.has("IMAGE::INPUT_LUT")) return;
    const MetadataElement& lut = md.get("IMAGE::INPUT_LUT");
    const int32_t n = lut.width();
    const int32_t g = lut.height();
    // Entry i, band j is value i + j * g: the bands are stored one after
    // another, so every band needs its own run of g values.
    if (bands > n || g < 1 || lut.row_count() != g) raise_bad_key("IMAGE::INPUT_LUT");
    const size_t sample_bytes = static_cast<size_t>(PixelProperties::bytes_per_sample_of(sample_type));
    std::vector<uint8_t> data(static_cast<size_t>(g) * static_cast<size_t>(bands) * sample_bytes);
    for (int32_t i = 0; i < g; ++i) {
        for (int32_t j = 0; j < bands; ++j) {
            const int64_t number = static_cast<int64_t>(i) + static_cast<int64_t>(j) * g;
            const MetadataElement::Row& row = lut.row(static_cast<int32_t>(number / n));
            const size_t column = static_cast<size_t>(number % n);
            if (column >= row.size()) raise_bad_key("IMAGE::INPUT_LUT");
            const size_t entry = static_cast<size_t>(i) * static_cast<size_t>(bands) + static_cast<size_t>(j);
            store_sample(row[column], sample_type, data.data() + entry * sample_bytes);
        }
    }
    lookup_table_ = LookupTable(pixel_properties_.color_space(), g, sample_type, data.data());
}

void Image::init_no_data(const MetadataHandle& md, int32_t bands, int32_t sample_type) {
    no_data_.clear();
    const char* key = nullptr;
    if (md.has("IMAGE::DEFAULT_DATA_VALUE")) {
        key = "IMAGE::DEFAULT_DATA_VALUE";
    } else if (sample_type == SAMPLE_UINT8 && md.has("IMAGE::NO_DATA_VALUE")) {
        key = "IMAGE::NO_DATA_VALUE";
    }
    if (!key) return;
    const MetadataElement::Row& row = first_row(md, key);
    if (bands < 1 || row.size() < static_cast<size_t>(bands)) return;
    const size_t sample_bytes = static_cast<size_t>(PixelProperties::bytes_per_sample_of(sample_type));
    std::vector<uint8_t> samples(static_cast<size_t>(bands) * sample_bytes);
    for (int32_t j = 0; j < bands; ++j)
        store_sample(row[static_cast<size_t>(j)], sample_type, samples.data() + static_cast<size_t>(j) * sample_bytes);
    no_data_.swap(samples);
}

PixelValue Image::no_data_pixel() const {
    PixelValue pixel(pixel_properties_);
    if (window_width_ && window_center_) {
        pixel.set_window_width(window_to_float(*window_width_));
        pixel.set_window_center(window_to_float(*window_center_));
    }
    if (!no_data_.empty() && pixel.has_samples()) {
        // Only the bytes both hold: the format may carry more samples than
        // the image has bands.
        std::vector<uint8_t> samples(pixel.data_size(), 0);
        // With 4 samples per pixel and 3 bands of 8 bits, 3 bytes are copied and the fourth stays
        // 0.
        std::memcpy(samples.data(), no_data_.data(), std::min(samples.size(), no_data_.size()));
        pixel.set_data(samples.data());
    }
    return pixel;
}

Dimension Image::dimensions_at_level(int32_t level) const {
    Dimension full;
    full.width = width();
    full.height = height();
    const Dimension scaled = scale_size_to_level(full, level);
    if (scaled.width < 0 || scaled.height < 0) throw GeometryException(message_text(kMsgNegativeDimensions));
    return scaled;
}

void Image::dump_info(std::ostream& out) const {
    out << "  Image width: " << width() << "\n";
    out << "  Image height: " << height() << "\n";
    out << "  Samples-per-pixel: " << band_count() << "\n";
    out << "  Number of levels: " << level_count() << "\n";
    out << "  X UL: " << upper_left_x_ << "\n";
    out << "  Y UL: " << upper_left_y_ << "\n";
    out << "  X res: " << x_resolution_ << "\n";
    out << "  Y res: " << y_resolution_ << "\n";
    uint8_t version[3] = {0, 0, 0};
    format_version(version);
    // The mask drops the top bit of each byte, and its int result prints as a number and not as a
    // character: 0x82 shows as 2.
    out << "  File version: " << (version[0] & 0x7F) << "." << (version[1] & 0x7F) << "." << (version[2] & 0x7F)
        << std::endl;
    out << "Metadata Keys:\n";
    metadata().dump();
}

}  // namespace Quillmark
