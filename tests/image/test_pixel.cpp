/*
 * Checks pixel formats, single pixel values and lookup tables. A PixelProperties joins a colour
 * space, a sample type and a band order that tells which sample of a pixel holds each band.
 * PixelValue gathers raw samples through that order into packed bytes, and LookupTable holds
 * entries of one format and searches them for the nearest. The later tests build on what the
 * earlier ones check, so a change to band order handling can show up in the gathering test as
 * well. Bad arguments are expected to raise, and a refused change must leave the object as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_pixelProperties.h"

namespace Quillmark {
namespace {

// Copies the order into a vector so that one assertion compares it whole. The length is the band
// count, not the sample count: a padded four-sample RGB pixel gives three indices.
std::vector<int32_t> band_order(const PixelProperties& p) {
    return std::vector<int32_t>(p.band_order(), p.band_order() + p.band_count());
}

// The kinds sit on the edges of the user-defined range: 50001 and 99998 are inside it, while 50000
// and 99999 are unknown. Kinds such as 2000 have a name but no fixed band count, so set_kind
// leaves them with 0 bands.
TEST(ColorSpace, NamesAndBandCounts) {
    struct Case {
        int32_t kind;
        const char* name;
        int32_t bands;
    } cases[] = {
        {0, "RGB", 3}, {2, "CMYK", 4}, {3, "Grayscale", 1}, {4, "RGBK", 4}, {10, "YIQ", 3}, {11, "YIQK", 4},
        {2000, "Elevation", 0}, {3000, "Multispectral", 0}, {50001, "User Defined", 0}, {99998, "User Defined", 0},
        {99999, "Unknown", 0}, {50000, "Unknown", 0}, {1, "Unknown", 0}, {-1, "Unknown", 0},
    };
    for (const Case& c : cases) {
        ColorSpace cs;
        cs.set_kind(c.kind);
        EXPECT_STREQ(cs.name(), c.name) << c.kind;
        EXPECT_EQ(cs.band_count(), c.bands) << c.kind;
    }
    ColorSpace none;
    EXPECT_EQ(none.kind(), COLOR_SPACE_NONE);
    EXPECT_EQ(none.band_count(), 0);
    // Set directly, a colour space keeps the image's real band count.
    ColorSpace elevation;
    elevation.set(COLOR_SPACE_ELEVATION, 1);
    // Equality covers the band count as well as the kind, so (2000, 1) differs from (2000, 0),
    // while kind_differs compares the kind alone.
    EXPECT_TRUE(elevation.equals(ColorSpace(2000, 1)));
    EXPECT_TRUE(elevation.differs(ColorSpace(2000, 0)));
    EXPECT_FALSE(elevation.kind_differs(2000));
}

TEST(PixelProperties, ConstructorsAndBytesPerSample) {
    const PixelProperties def;
    EXPECT_EQ(def.color_space(), ColorSpace(COLOR_SPACE_RGB, 3));
    EXPECT_EQ(def.bits_per_sample(), 8);
    EXPECT_EQ(def.samples_per_pixel(), 3);
    EXPECT_EQ(def.row_alignment(), 1);
    EXPECT_EQ(band_order(def), (std::vector<int32_t>{0, 1, 2}));

    // The sample count and the identity order follow from the four bands, the 16 bits from the
    // sample type.
    const PixelProperties cmyk(0, ColorSpace(COLOR_SPACE_CMYK, 4), SAMPLE_UINT16);
    EXPECT_EQ(cmyk.samples_per_pixel(), 4);
    EXPECT_EQ(cmyk.bits_per_sample(), 16);
    EXPECT_EQ(band_order(cmyk), (std::vector<int32_t>{0, 1, 2, 3}));

    // Pairs of sample type and width in bytes. A type without a width, such as 3 or -1, yields 0
    // instead of raising.
    const int32_t sizes[][2] = {{0, 1}, {1, 2}, {2, 4}, {10, 4}, {11, 8}, {3, 0}, {-1, 0}};
    for (const auto& s : sizes) EXPECT_EQ(PixelProperties::bytes_per_sample_of(s[0]), s[1]) << s[0];
}

TEST(PixelProperties, ColourSpaceResetsBandOrder) {
    PixelProperties rgb;
    const int32_t reversed[] = {2, 1, 0};
    rgb.set_band_order(reversed);
    // The reversed order can't survive this call: its first index, 2, lies outside a grayscale
    // pixel of one sample.
    rgb.set_color_space_kind(COLOR_SPACE_GRAYSCALE);
    EXPECT_EQ(rgb.samples_per_pixel(), 1);
    EXPECT_EQ(band_order(rgb), (std::vector<int32_t>{0}));

    // The fourth sample stays when RGB is set again, but the order lists three bands, which leaves
    // the last sample as padding.
    PixelProperties four;
    four.set_sample_count(4);
    four.set_color_space_kind(COLOR_SPACE_RGB);
    EXPECT_EQ(four.samples_per_pixel(), 4);
    EXPECT_EQ(band_order(four), (std::vector<int32_t>{0, 1, 2}));

    // This kind brings no band count to derive a sample count from, so the 4 stays.
    four.set_color_space_kind(COLOR_SPACE_ELEVATION);
    EXPECT_EQ(four.band_count(), 0);
    EXPECT_EQ(four.samples_per_pixel(), 4);
}

// Both setters guard one rule from two sides: a band index lies between 0 and samples_per_pixel -
// 1. The order and count are read again after the throws because a refused call must change
// nothing.
TEST(PixelProperties, BandOrderAndSampleCountStayInsideThePixel) {
    PixelProperties p;
    const int32_t outside[] = {0, 3, 1};
    EXPECT_THROW(p.set_band_order(outside), InvalidArgumentException);
    const int32_t negative[] = {0, -1, 1};
    EXPECT_THROW(p.set_band_order(negative), InvalidArgumentException);
    EXPECT_EQ(band_order(p), (std::vector<int32_t>{0, 1, 2}));

    // Fewer samples than the band order reaches would leave bands outside.
    EXPECT_THROW(p.set_sample_count(2), InvalidArgumentException);
    EXPECT_THROW(p.set_sample_count(-1), InvalidArgumentException);
    EXPECT_EQ(p.samples_per_pixel(), 3);

    // The count has to grow first: index 3 is refused while the pixel has three samples.
    p.set_sample_count(4);
    const int32_t padded[] = {3, 2, 1};
    p.set_band_order(padded);
    EXPECT_EQ(band_order(p), (std::vector<int32_t>{3, 2, 1}));
    // Null is accepted and restores the identity order.
    p.set_band_order(nullptr);
    EXPECT_EQ(band_order(p), (std::vector<int32_t>{0, 1, 2}));
}

// The constructor picks each band's sample through the order and stores the result packed, so the
// value's own properties report the identity order. With {2, 1, 0}, the samples 10, 20, 30 become
// 30, 20, 10.
TEST(PixelValue, GathersIntoColourSpaceBandOrder) {
    PixelProperties bgr;
    const int32_t reversed[] = {2, 1, 0};
    bgr.set_band_order(reversed);
    const uint8_t samples[] = {10, 20, 30};
    const PixelValue v(samples, bgr, 100.0f, 50.0f);
    ASSERT_TRUE(v.has_samples());
    EXPECT_EQ(std::vector<uint8_t>(v.data(), v.data() + 3), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_EQ(band_order(v.pixel_properties()), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(v.window_width(), 100.0f);
    EXPECT_EQ(v.window_center(), 50.0f);

    // A padded four-sample 16-bit pixel becomes three samples.
    PixelProperties padded(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT16);
    padded.set_sample_count(4);
    const int32_t order[] = {3, 1, 0};
    padded.set_band_order(order);
    const uint16_t wide[] = {1000, 2000, 3000, 4000};
    const PixelValue w(wide, padded, kUnsetWindowWidth, 0.0f);
    // Three bands of 2 bytes make 6. The order {3, 1, 0} picks 4000, 2000 and 1000; sample 2,
    // holding 3000, belongs to no band and is dropped.
    ASSERT_EQ(w.data_size(), 6u);
    uint16_t got[3];
    std::memcpy(got, w.data(), sizeof got);
    EXPECT_EQ(got[0], 4000);
    EXPECT_EQ(got[1], 2000);
    EXPECT_EQ(got[2], 1000);
    EXPECT_EQ(w.pixel_properties().samples_per_pixel(), 3);

    // Samples of another width than the format's are refused.
    EXPECT_THROW(PixelValue(wide, PixelProperties(), 1.0f, 0.0f), InvalidArgumentException);
}

TEST(PixelValue, DefaultsCopiesAndData) {
    const PixelValue none;
    EXPECT_FALSE(none.has_samples());
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.window_width(), kUnsetWindowWidth);
    EXPECT_EQ(none.window_center(), 0.0f);

    // Built from a format alone, the value already owns zeroed storage: four bands of 4 bytes give
    // 16.
    PixelValue zeroed{PixelProperties(0, ColorSpace(COLOR_SPACE_CMYK, 4), SAMPLE_FLOAT32)};
    ASSERT_EQ(zeroed.data_size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(zeroed.data(), zeroed.data() + 16), std::vector<uint8_t>(16, 0));
    const float f[] = {1.5f, 2.5f, 3.5f, 4.5f};
    zeroed.set_data(f);
    PixelValue copy(zeroed);
    zeroed.set_data(nullptr);
    float back[4];
    std::memcpy(back, copy.data(), sizeof back);
    // The copy still reads 4.5 after its source was given null data, so the two hold separate
    // buffers.
    EXPECT_EQ(back[3], 4.5f);
    EXPECT_EQ(zeroed.data()[4], 0);
}

TEST(LookupTable, IllegalSampleTypeAndCounts) {
    try {
        // Sample type 2 has a width of 4 in the size table above, yet a lookup table refuses it. A
        // known width is therefore not enough to make a type legal here.
        LookupTable(ColorSpace(COLOR_SPACE_RGB, 3), 2, 2, nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "[4][2392]Illegal sample type.");
    }
    EXPECT_THROW(LookupTable(ColorSpace(COLOR_SPACE_RGB, 3), -1, SAMPLE_UINT8, nullptr), InvalidArgumentException);
    EXPECT_THROW(LookupTable(ColorSpace(COLOR_SPACE_RGB, 3), LookupTable::kMaxEntries + 1, SAMPLE_UINT8, nullptr),
                 InvalidArgumentException);
    const LookupTable empty;
    EXPECT_EQ(empty.entry_count(), 0);
    const uint8_t pixel[] = {1, 2, 3};
    // An empty table answers -1, so a caller must test the result before using it as an index.
    EXPECT_EQ(empty.nearest_entry(pixel), -1);
}

TEST(LookupTable, NearestEntry) {
    const uint8_t entries[] = {0, 0, 0, 10, 10, 10, 10, 10, 10};
    const LookupTable table(ColorSpace(COLOR_SPACE_RGB, 3), 3, SAMPLE_UINT8, entries);
    const uint8_t near[] = {9, 9, 9};
    EXPECT_EQ(table.nearest_entry(near), 1);  // the first of a tie
    const uint8_t origin[] = {0, 0, 1};
    EXPECT_EQ(table.nearest_entry(origin), 0);

    // Every entry 50000 or more away in one band: the squared distances pass
    // 2^31, yet a non-empty table still answers its nearest entry.
    const float far_entries[] = {60000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 50000.0f};
    const LookupTable far_table(ColorSpace(COLOR_SPACE_RGB, 3), 2, SAMPLE_FLOAT32, far_entries);
    const float pixel[] = {0.0f, 0.0f, 0.0f};
    // The squared distances are 3.6e9 to entry 0 and 2.5e9 to entry 1, both above 2^31 (about
    // 2.15e9). A search that began with the largest 32-bit integer as its best distance would find
    // no entry.
    EXPECT_EQ(far_table.nearest_entry(pixel), 1);
    // A NaN sample makes every distance NaN: still an entry, the first.
    const float nan_pixel[] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
    EXPECT_EQ(far_table.nearest_entry(nan_pixel), 0);

    const uint16_t wide_entries[] = {65535, 65535, 0, 0};
    const LookupTable wide(ColorSpace(COLOR_SPACE_GRAYSCALE, 1), 4, SAMPLE_UINT16, wide_entries);
    const uint16_t dark[] = {1};
    // The sample 1 is equally far from both zeros, so the lower index, 2, wins. The distance to
    // 65535 squares to about 4.29e9, which a signed 32-bit integer can't hold.
    EXPECT_EQ(wide.nearest_entry(dark), 2);
}

TEST(LookupTable, EntriesAreCheckedByIndexAndType) {
    // With null entries the table still has storage, and an entry reads as 0 before it is set.
    LookupTable table(ColorSpace(COLOR_SPACE_RGB, 3), 2, SAMPLE_UINT16, nullptr);
    EXPECT_EQ(table.entry_uint16(1)[2], 0);
    EXPECT_THROW(table.entry_uint16(2), InvalidArgumentException);
    EXPECT_THROW(table.entry_uint16(-1), InvalidArgumentException);
    EXPECT_THROW(table.entry_uint8(0), InvalidArgumentException);
    EXPECT_THROW(table.entry_float(0), InvalidArgumentException);

    const uint16_t samples[] = {7, 8, 9};
    const PixelValue pixel(samples, PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT16),
                           kUnsetWindowWidth, 0.0f);
    table.set_entry(1, pixel);
    EXPECT_EQ(table.entry_uint16(1)[0], 7);
    EXPECT_EQ(table.entry_uint16(1)[2], 9);
    EXPECT_THROW(table.set_entry(2, pixel), InvalidArgumentException);
    // An 8-bit pixel holds too few bytes for a 16-bit entry.
    EXPECT_THROW(table.set_entry(0, PixelValue(PixelProperties())), InvalidArgumentException);
}

TEST(LookupTable, CopiesOwnTheirSearch) {
    const uint8_t entries[] = {0, 100, 200};
    auto original = std::make_unique<LookupTable>(ColorSpace(COLOR_SPACE_GRAYSCALE, 1), 3, SAMPLE_UINT8, entries);
    LookupTable copy(*original);
    LookupTable assigned;
    assigned = *original;
    // Self-assignment must keep the entries, since the checks below read them from this object.
    assigned = assigned;
    original.reset();  // a search still bound to it would read freed memory
    const uint8_t pixel[] = {180};
    // 180 is 20 away from entry 2 and 80 away from entry 1.
    EXPECT_EQ(copy.nearest_entry(pixel), 2);
    EXPECT_EQ(assigned.nearest_entry(pixel), 2);
    EXPECT_EQ(assigned.entry_uint8(1)[0], 100);
}

}  // namespace
}  // namespace Quillmark
