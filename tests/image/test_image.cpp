/*
 * Checks how an image derives its properties from metadata: georeferencing, sample type and bits,
 * display window, colour space, lookup table and no-data samples. A fake image with a fixed size
 * and band count holds a metadata database; a test fills it through chained set calls, then calls
 * init_from_metadata and reads the getters. The order matters, because the getters report what
 * that call worked out from the keys present at the time. Bad metadata shows up as an exception or
 * as a quietly ignored key, and the tests pin down which. Level sizes and the text dump are
 * covered at the end.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_image.h"

namespace Quillmark {
namespace {

// The inherited handle owns the database once set_database has run, so db_ is a second plain
// pointer for inserting test data and must not be deleted here.
class TestHandle : public MetadataHandle {
public:
    TestHandle() : db_(new MetadataDatabase) { set_database(db_); }
    MetadataDatabase& db() { return *db_; }

private:
    MetadataDatabase* db_;
};

// Sizes and band counts are taken unchecked, so tests can pass impossible ones such as -1 bands or
// a width of -5.
class TestImage : public Image {
public:
    TestImage(int32_t w, int32_t h, int32_t bands) : w_(w), h_(h), bands_(bands) {}

    int32_t width() const override { return w_; }
    int32_t height() const override { return h_; }
    int32_t band_count() const override { return bands_; }
    int32_t level_count() const override { return 4; }
    void format_version(uint8_t version[3]) const override {
        // The dump test expects these bytes to print as 3.1.0, so the top bit set in the first and
        // last of them must not reach the text.
        version[0] = 0x83;
        version[1] = 1;
        version[2] = 0x80;
    }
    const MetadataHandle& metadata() const override { return handle_; }
    ImageDecoder* create_decoder() override { return nullptr; }

    // Builds one metadata element of the given values; a single value, an
    // array or (with rows) a table.
    TestImage& set(const char* key, const std::vector<std::function<void(MetadataValue&)>>& values,
                   int32_t rows = 1) {
        // The number of values must be a multiple of rows, since the division drops a remainder.
        // Six values with rows = 2 give width 3, and value i * 3 + j lands in row i, column j.
        const int32_t width = static_cast<int32_t>(values.size()) / rows;
        const int32_t shape = rows > 1 ? METADATA_TABLE : (width > 1 ? METADATA_ARRAY : METADATA_SINGLE);
        MetadataElement e(key, shape, width, rows);
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < width; ++j) values[static_cast<size_t>(i * width + j)](e.row(i)[static_cast<size_t>(j)]);
        // The database keeps the first element stored under a key, so a second set with the same
        // key changes nothing.
        handle_.db().insert(e);
        return *this;
    }

private:
    int32_t w_, h_, bands_;
    TestHandle handle_;
};

// These helpers fix the stored type as well as the number. The type counts, because the typed
// metadata getters refuse narrowing and changes of signedness even when the number would fit.
std::function<void(MetadataValue&)> u8(uint8_t v) { return [v](MetadataValue& m) { m.set_uint8(v); }; }
std::function<void(MetadataValue&)> u16(uint16_t v) { return [v](MetadataValue& m) { m.set_uint16(v); }; }
std::function<void(MetadataValue&)> u32(uint32_t v) { return [v](MetadataValue& m) { m.set_uint32(v); }; }
std::function<void(MetadataValue&)> f64(double v) { return [v](MetadataValue& m) { m.set_double(v); }; }
std::function<void(MetadataValue&)> f32(float v) { return [v](MetadataValue& m) { m.set_float(v); }; }

// Catches the general Exception type, since the refusals tested here come from several layers:
// image, geometry and metadata.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message() ? e.message() : "";
    }
    return "no exception";
}

// Also the refusal for an unknown data type, not just for a band count or scheme that does not
// fit.
const std::string kUnknownColorSpace =
    "[4][2014]The Color Space is unknown, and not enough information is available to continue with this image.";

TEST(ImageInit, DefaultsWithoutMetadata) {
    TestImage image(200, 100, 3);
    image.init_from_metadata();
    double v = -1;
    EXPECT_FALSE(image.upper_left_y(v));
    // A getter that returns false still fills v with a default. For the top edge that is height -
    // 1 = 99, which at resolution 1 puts the bottom row at 0.
    EXPECT_EQ(v, 99.0);
    EXPECT_FALSE(image.x_resolution(v));
    EXPECT_EQ(v, 1.0);
    EXPECT_FALSE(image.has_geo());
    EXPECT_TRUE(image.dither());
    EXPECT_EQ(image.sample_type(), SAMPLE_UINT8);
    EXPECT_EQ(image.color_space(), ColorSpace(COLOR_SPACE_RGB, 3));
    // A null pointer means the window is absent, as opposed to a window of width zero.
    EXPECT_EQ(image.window_width(), nullptr);
    EXPECT_TRUE(image.no_data_samples().empty());
    EXPECT_EQ(image.container(), nullptr);
}

TEST(ImageInit, Georeferencing) {
    TestImage image(10, 10, 1);
    // Doubles, floats and an unsigned integer are mixed here; numeric types are accepted alike and
    // read back as double.
    image.set("IMAGE::XY_ORIGIN", {f64(500.0), u32(700)})
        .set("IMAGE::X_RESOLUTION", {f64(0.5)})
        .set("IMAGE::Y_RESOLUTION", {f32(-0.25f)})
        .set("IMAGE::X_ROTATION", {f64(0.1)})
        .set("IMAGE::Y_ROTATION", {f64(0.2)})
        .set("IMAGE::NO_DITHER", {u8(1)});
    image.init_from_metadata();
    double v;
    EXPECT_TRUE(image.upper_left_x(v));
    EXPECT_EQ(v, 500.0);
    image.upper_left_y(v);
    EXPECT_EQ(v, 700.0);
    image.y_resolution(v);
    EXPECT_EQ(v, -0.25);
    image.y_rotation(v);
    EXPECT_EQ(v, 0.2);
    EXPECT_FALSE(image.dither());

    // An origin of one value cannot give both coordinates.
    TestImage single(10, 10, 1);
    // Both resolutions are present, so the one-value origin alone causes the throw.
    single.set("IMAGE::XY_ORIGIN", {f64(1.0)}).set("IMAGE::X_RESOLUTION", {f64(1)}).set("IMAGE::Y_RESOLUTION", {f64(1)});
    EXPECT_THROW(single.init_from_metadata(), DataFormatException);
}

TEST(ImageInit, SampleTypesAndBitsPerSample) {
    // The stored code does not follow sample width: 1 means float and 2 means 16-bit. Code 3 has
    // no sample type and is refused below.
    struct Case {
        uint32_t data_type;
        int32_t sample_type;
    } cases[] = {{0, SAMPLE_UINT8}, {1, SAMPLE_FLOAT32}, {2, SAMPLE_UINT16}};
    for (const Case& c : cases) {
        TestImage image(4, 4, 1);
        image.set("IMAGE::DATA_TYPE", {u32(c.data_type)});
        image.init_from_metadata();
        EXPECT_EQ(image.sample_type(), c.sample_type) << c.data_type;
    }
    TestImage bad(4, 4, 1);
    bad.set("IMAGE::DATA_TYPE", {u32(3)});
    EXPECT_EQ(error_of([&] { bad.init_from_metadata(); }), kUnknownColorSpace);

    TestImage twelve(4, 4, 1);
    twelve.set("IMAGE::DATA_TYPE", {u32(2)}).set("IMAGE::BITS_PER_SAMPLE", {u16(12)});
    twelve.init_from_metadata();
    EXPECT_EQ(twelve.pixel_properties().bits_per_sample(), 12);

    // More bits than the samples hold, or none, are refused.
    for (uint16_t bits : {0, 9, 65535}) {
        TestImage image(4, 4, 1);
        image.set("IMAGE::BITS_PER_SAMPLE", {u16(bits)});
        EXPECT_THROW(image.init_from_metadata(), DataFormatException) << bits;
    }
    TestImage floats(4, 4, 1);
    floats.set("IMAGE::DATA_TYPE", {u32(1)}).set("IMAGE::BITS_PER_SAMPLE", {u16(999)});
    EXPECT_NO_THROW(floats.init_from_metadata());  // ignored for floats
}

TEST(ImageInit, DynamicRangeWindow) {
    // Without a BITS_PER_SAMPLE key the count comes from the window width, as its base-2 logarithm
    // rounded up: 4096 gives 12, 4097.5 gives 13 and 1 gives 0. Where nothing is derived, as for
    // 0.5 or 2^32, the count stays at 8 even though the samples are 16-bit.
    struct Case {
        double width;
        int32_t bits;
    } cases[] = {{4096.0, 12}, {256.0, 8}, {1.0, 0}, {4097.5, 13}, {65536.0, 16},
                 // Unset or beyond 32 bits: no bit count is derived.
                 {static_cast<double>(FLT_MAX), 8}, {1e300, 8}, {4294967296.0, 8}, {0.5, 8}};
    for (const Case& c : cases) {
        TestImage image(4, 4, 1);
        image.set("IMAGE::DATA_TYPE", {u32(2)})
            .set("IMAGE::DYNAMIC_RANGE_WINDOW", {f64(c.width)})
            .set("IMAGE::DYNAMIC_RANGE_LEVEL", {f64(100.0)});
        image.init_from_metadata();
        EXPECT_EQ(image.pixel_properties().bits_per_sample(), c.bits) << c.width;
        ASSERT_NE(image.window_width(), nullptr);
        EXPECT_EQ(*image.window_center(), 100.0);
    }

    TestImage unset(4, 4, 1);
    // 1e300 does not fit a float, so the pixel carries the unset marker as its width while the
    // centre is still passed on.
    unset.set("IMAGE::DYNAMIC_RANGE_WINDOW", {f64(1e300)}).set("IMAGE::DYNAMIC_RANGE_LEVEL", {f64(5.0)});
    unset.init_from_metadata();
    EXPECT_EQ(unset.no_data_pixel().window_width(), kUnsetWindowWidth);
    EXPECT_EQ(unset.no_data_pixel().window_center(), 5.0f);

    // A plain test for width < 0 lets NaN through, because comparisons with NaN are false; it has
    // to be caught separately.
    for (double bad : {std::nan(""), -1.0}) {
        TestImage image(4, 4, 1);
        image.set("IMAGE::DYNAMIC_RANGE_WINDOW", {f64(bad)}).set("IMAGE::DYNAMIC_RANGE_LEVEL", {f64(1.0)});
        EXPECT_THROW(image.init_from_metadata(), DataFormatException) << bad;
    }
    TestImage far_centre(4, 4, 1);
    // A centre beyond float range is refused, unlike a width, which then counts as unset.
    far_centre.set("IMAGE::DYNAMIC_RANGE_WINDOW", {f64(10)}).set("IMAGE::DYNAMIC_RANGE_LEVEL", {f64(1e200)});
    EXPECT_THROW(far_centre.init_from_metadata(), DataFormatException);

    TestImage half(4, 4, 1);
    // With the level key missing, the width that was given is not exposed either.
    half.set("IMAGE::DYNAMIC_RANGE_WINDOW", {f64(10)});
    half.init_from_metadata();
    EXPECT_EQ(half.window_width(), nullptr);
    EXPECT_EQ(half.window_center(), nullptr);
}

TEST(ImageInit, ColourSpaceAgreesWithTheBands) {
    struct Case {
        int32_t bands;
        ColorSpace expected;
    } by_bands[] = {{1, ColorSpace(COLOR_SPACE_GRAYSCALE, 1)}, {3, ColorSpace(COLOR_SPACE_RGB, 3)},
                    {4, ColorSpace(COLOR_SPACE_CMYK, 4)}};
    for (const Case& c : by_bands) {
        TestImage image(4, 4, c.bands);
        image.init_from_metadata();
        EXPECT_EQ(image.color_space(), c.expected) << c.bands;
        EXPECT_EQ(image.pixel_properties().samples_per_pixel(), c.bands);
    }
    // These band counts have no default colour space, and no scheme key supplies one.
    for (int32_t bands : {0, 2, 5, -1}) {
        TestImage image(4, 4, bands);
        EXPECT_EQ(error_of([&] { image.init_from_metadata(); }), kUnknownColorSpace) << bands;
    }

    TestImage elevation(4, 4, 1);
    // The scheme overrides the one-band default, which would be grayscale.
    elevation.set("IMAGE::COLOR_SCHEME", {u32(COLOR_SPACE_ELEVATION)});
    elevation.init_from_metadata();
    EXPECT_EQ(elevation.color_space(), ColorSpace(COLOR_SPACE_ELEVATION, 1));

    TestImage yiq(4, 4, 3);
    yiq.set("IMAGE::COLOR_SCHEME", {u32(COLOR_SPACE_YIQ)});
    yiq.init_from_metadata();
    EXPECT_EQ(yiq.color_space(), ColorSpace(COLOR_SPACE_YIQ, 3));

    // An RGB scheme over one band would have every conversion read two
    // samples that are not there.
    TestImage mismatch(4, 4, 1);
    mismatch.set("IMAGE::COLOR_SCHEME", {u32(COLOR_SPACE_RGB)});
    EXPECT_EQ(error_of([&] { mismatch.init_from_metadata(); }), kUnknownColorSpace);
}

TEST(ImageInit, InputLookupTableStoredBandAfterBand) {
    // Two entries of three bands in a 3 x 2 table: value k = i + j * 2.
    TestImage image(4, 4, 3);
    // The rows are {10, 11, 20} and {21, 30, 31}, but the table is read as one flat run in which
    // entry i, band j is value i + 2 * j. Entry 0 takes values 0, 2 and 4, and the row count gives
    // the number of entries.
    image.set("IMAGE::INPUT_LUT", {u8(10), u8(11), u8(20), u8(21), u8(30), u8(31)}, 2);
    image.init_from_metadata();
    const LookupTable& lut = image.lookup_table();
    ASSERT_EQ(lut.entry_count(), 2);
    EXPECT_EQ(std::vector<uint8_t>(lut.entry_uint8(0), lut.entry_uint8(0) + 3), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(std::vector<uint8_t>(lut.entry_uint8(1), lut.entry_uint8(1) + 3), (std::vector<uint8_t>{11, 21, 31}));

    // One band: the first g values in row-major order.
    TestImage gray(4, 4, 1);
    // Entry 1 is flat value 1, which is 1.5, and not 2.5, the start of the second row.
    gray.set("IMAGE::DATA_TYPE", {u32(1)}).set("IMAGE::INPUT_LUT", {f32(0.5f), f32(1.5f), f32(2.5f), f32(3.5f)}, 2);
    gray.init_from_metadata();
    ASSERT_EQ(gray.lookup_table().entry_count(), 2);
    EXPECT_EQ(gray.lookup_table().entry_float(1)[0], 1.5f);

    // Two values per entry cannot cover three bands.
    TestImage narrow(4, 4, 3);
    narrow.set("IMAGE::INPUT_LUT", {u8(1), u8(2), u8(3), u8(4)}, 2);
    EXPECT_THROW(narrow.init_from_metadata(), DataFormatException);

    TestImage typed(4, 4, 1);
    // Sixteen-bit entries over the default 8-bit samples are not narrowed; the bad cast reaches
    // the caller.
    typed.set("IMAGE::INPUT_LUT", {u16(1), u16(2)});
    EXPECT_EQ(error_of([&] { typed.init_from_metadata(); }), "[4][2408]Bad cast in metadata.");
}

TEST(ImageInit, NoDataValues) {
    TestImage bytes(4, 4, 3);
    bytes.set("IMAGE::NO_DATA_VALUE", {u8(1), u8(2), u8(3)})
        .set("IMAGE::DYNAMIC_RANGE_WINDOW", {f64(200)})
        .set("IMAGE::DYNAMIC_RANGE_LEVEL", {f64(100)});
    bytes.init_from_metadata();
    EXPECT_EQ(bytes.no_data_samples(), (std::vector<uint8_t>{1, 2, 3}));
    const PixelValue pixel = bytes.no_data_pixel();
    ASSERT_TRUE(pixel.has_samples());
    EXPECT_EQ(std::vector<uint8_t>(pixel.data(), pixel.data() + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(pixel.window_width(), 200.0f);
    EXPECT_EQ(pixel.window_center(), 100.0f);

    TestImage wide(4, 4, 3);
    // Unlike lookup table entries, no-data values of the wrong type are ignored without an
    // exception. The pixel still has data, starting with a zero byte.
    wide.set("IMAGE::DATA_TYPE", {u32(2)}).set("IMAGE::NO_DATA_VALUE", {u8(1), u8(2), u8(3)});
    wide.init_from_metadata();
    EXPECT_TRUE(wide.no_data_samples().empty());
    EXPECT_EQ(wide.no_data_pixel().data()[0], 0);

    TestImage defaults(4, 4, 1);
    defaults.set("IMAGE::DATA_TYPE", {u32(2)}).set("IMAGE::DEFAULT_DATA_VALUE", {u16(0xABCD)});
    defaults.init_from_metadata();
    uint16_t s;
    // The samples are raw bytes in machine order, so the 16-bit value is copied out rather than
    // read through a cast pointer.
    std::memcpy(&s, defaults.no_data_samples().data(), 2);
    EXPECT_EQ(s, 0xABCD);

    TestImage few(4, 4, 3);
    // Two values for three bands are dropped as a whole, not padded.
    few.set("IMAGE::NO_DATA_VALUE", {u8(1), u8(2)});
    few.init_from_metadata();
    EXPECT_TRUE(few.no_data_samples().empty());
}

TEST(Image, DimensionsAtLevel) {
    // The level need not exist in the image: the fake reports 4 levels, yet 64 is answered, and -1
    // gives a doubled size. No init_from_metadata call is needed first.
    const TestImage image(1001, 500, 3);
    EXPECT_EQ(image.dimensions_at_level(0), Dimension(1001, 500));
    EXPECT_EQ(image.dimensions_at_level(3), Dimension(126, 63));
    EXPECT_EQ(image.dimensions_at_level(-1), Dimension(2002, 1000));
    EXPECT_EQ(image.dimensions_at_level(64), Dimension(1, 1));
    const TestImage negative(-5, 10, 1);
    EXPECT_EQ(error_of([&] { negative.dimensions_at_level(1); }),
              "[4][2361]Error constructing an object: Cannot have negative dimensions.");
}

TEST(Image, DumpInfoGoesToTheGivenStream) {
    TestImage image(640, 480, 3);
    // Supplies the defaults that the dump prints, such as Y UL 479 = 480 - 1. No keys were set, so
    // the listing ends after the "Metadata Keys:" heading.
    image.init_from_metadata();
    image.init_dither_flag();
    std::ostringstream out;
    image.dump_info(out);
    EXPECT_EQ(out.str(),
              "  Image width: 640\n  Image height: 480\n  Samples-per-pixel: 3\n  Number of levels: 4\n"
              "  X UL: 0\n  Y UL: 479\n  X res: 1\n  Y res: 1\n  File version: 3.1.0\nMetadata Keys:\n");
}

}  // namespace
}  // namespace Quillmark
