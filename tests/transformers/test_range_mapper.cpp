// Sample ranges, windows, the range set-up and the mapping of one sample.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "qm_exception.h"
#include "qm_rangeMapper.h"
#include "qm_transformDriver.h"

using namespace Quillmark;

namespace {

// Adds nothing to RangeMapper. The tests use it as a concrete type and read its ranges, scale and
// offset directly after a set-up.
template <typename D, typename S>
struct Mapper : RangeMapper<D, S> {};

// Builds a one-channel grey format from a raw sample type code, so a test can also pass codes such
// as 2 and 11 that have no C++ type here. The bit count is set separately because the mapper
// derives its range from it, not from the type alone.
PixelProperties format(int32_t sample_type, int32_t bits)
{
    ColorSpace space;
    space.set_kind(COLOR_SPACE_GRAYSCALE);
    PixelProperties p(0, space, sample_type);
    p.set_bits_per_sample(bits);
    return p;
}

template <typename T>
PixelProperties format_of(int32_t bits)
{
    return format(SampleTypeOf<T>::value, bits);
}

// Passes the destination first and the source second, as RangeMapper::setup takes them. The two
// bit counts follow the same order.
template <typename D, typename S>
void setup(Mapper<D, S>& m, int dbits, int sbits)
{
    m.setup(format_of<D>(dbits), format_of<S>(sbits));
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

template <typename T>
SampleRange<T> range(T min, T max)
{
    SampleRange<T> r;
    r.set(min, max);
    return r;
}

}  // namespace

// A range of one value is legal, so min == max must pass. A refused call must leave the range as
// it was: after set(5, 3) fails, min is still 3 and not 5.
TEST(SampleRange, SetRefusesMinAboveMax)
{
    SampleRange<uint8_t> r = SampleRange<uint8_t>::full();
    EXPECT_NO_THROW(r.set(3, 3));
    EXPECT_EQ(r.min, 3);
    EXPECT_EQ(r.max, 3);
    try {
        r.set(5, 3);
        FAIL() << "no exception";
    } catch (const InvalidArgumentException& e) {
        EXPECT_NE(std::strstr(e.message(), "[4][2390]Attempt to set range with min > max."), nullptr)
            << e.message();
    }
    EXPECT_EQ(r.min, 3);
    SampleRange<float> f = SampleRange<float>::full();
    EXPECT_NO_THROW(f.set(2.5f, 2.5f));
    EXPECT_THROW(f.set(2.5f, 2.0f), InvalidArgumentException);
}

// An integer window of width w holds w values. Width 100 around 127.5 starts at 77.5, taken as 78,
// and ends at 78 + 100 - 1 = 177. Width 2 around 10 gives 9 and 10, not 11. Widths of 0 and below
// act like width 1, which is why 0, 1 and -4 around 10.7 share the result 10.
TEST(SampleRange, IntegerWindows)
{
    struct Case {
        float width, centre;
        int min, max;
    };
    const Case cases[] = {
        {256, 127.5f, 0, 255}, {100, 127.5f, 78, 177}, {2, 10, 9, 10},      {0, 10.7f, 10, 10},
        {1, 10.7f, 10, 10},    {-4, 10.7f, 10, 10},   {100, 20, 0, 69},     {100, 240, 190, 255},
        // A window wholly outside the type stays inside it, min <= max.
        {10, 300, 255, 255},   {10, -50, 0, 0},       {kInf, 100, 0, 255},  {kInf, kInf, 0, 255},
        {10, kInf, 255, 255},  {10, -kInf, 0, 0},     {FLT_MAX, 1e30f, 0, 255},
    };
    for (const Case& t : cases) {
        SampleRange<uint8_t> r = SampleRange<uint8_t>::full();
        r.set_window(t.width, t.centre);
        EXPECT_EQ(r.min, t.min) << t.width << " around " << t.centre;
        EXPECT_EQ(r.max, t.max) << t.width << " around " << t.centre;
    }
    SampleRange<uint16_t> r = range<uint16_t>(0, 4095);
    r.set_window(1000, r.middle());
    EXPECT_EQ(r.min, 1548);
    EXPECT_EQ(r.max, 2547);
    // The window is limited by the type and not by the range it replaces. The range was last
    // within 0..4095, yet a centre of 70000 moves both ends to 65535.
    r.set_window(1000, 70000);
    EXPECT_EQ(r.min, 65535);
    EXPECT_EQ(r.max, 65535);
}

TEST(SampleRange, FloatWindows)
{
    struct Case {
        float width, centre, min, max;
    };
    const Case cases[] = {
        {2, 0.5f, -0.5f, 1.5f},
        {-3, 4, 4, 4},
        {FLT_MAX, FLT_MAX, FLT_MAX / 2, FLT_MAX},
        {kInf, 0.5f, -FLT_MAX, FLT_MAX},
        {kInf, kInf, -FLT_MAX, FLT_MAX},
        {1, -kInf, -FLT_MAX, -FLT_MAX},
    };
    for (const Case& t : cases) {
        SampleRange<float> r = SampleRange<float>::full();
        r.set_window(t.width, t.centre);
        EXPECT_FLOAT_EQ(r.min, t.min) << t.width << " around " << t.centre;
        EXPECT_FLOAT_EQ(r.max, t.max) << t.width << " around " << t.centre;
    }
}

// Both NaN calls come before the checks, so either one changing the range would show. The earlier
// range must survive unchanged instead of falling back to the full type.
TEST(SampleRange, NaNWidthOrCentreIsNoWindow)
{
    SampleRange<uint8_t> i = range<uint8_t>(20, 30);
    i.set_window(kNaN, 100);
    i.set_window(10, kNaN);
    EXPECT_EQ(i.min, 20);
    EXPECT_EQ(i.max, 30);
    SampleRange<float> f = range<float>(-1, 1);
    f.set_window(kNaN, 0.5f);
    f.set_window(3, kNaN);
    EXPECT_EQ(f.min, -1);
    EXPECT_EQ(f.max, 1);
}

TEST(SampleRange, ExtentAndMiddle)
{
    EXPECT_EQ(range<uint8_t>(0, 255).extent(), 256);
    EXPECT_EQ(range<uint8_t>(7, 7).extent(), 1);
    EXPECT_EQ(range<uint16_t>(0, 65535).extent(), 65536);
    EXPECT_FLOAT_EQ(range<uint8_t>(0, 255).middle(), 127.5f);
    EXPECT_EQ(range<float>(0, 256).extent(), 256);
    EXPECT_EQ(range<float>(4, 4).extent(), 0);
    // The whole float type stays finite as an extent.
    EXPECT_TRUE(std::isfinite(SampleRange<float>::full().extent()));
    EXPECT_EQ(SampleRange<float>::full().middle(), 0.0f);
}

TEST(SampleRange, ClampByValueAndRangeType)
{
    const SampleRange<uint8_t> u8 = range<uint8_t>(10, 200);
    EXPECT_EQ(u8.clamp(uint8_t(5)), 10);
    EXPECT_EQ(u8.clamp(300), 200);
    EXPECT_EQ(u8.clamp(-5), 10);
    EXPECT_EQ(u8.clamp(99.9f), 99);
    EXPECT_EQ(u8.clamp(1e30f), 200);
    EXPECT_EQ(u8.clamp(kNaN), 200);
    const SampleRange<uint16_t> u16 = range<uint16_t>(0, 4095);
    EXPECT_EQ(u16.clamp(uint16_t(5000)), 4095);
    EXPECT_EQ(u16.clamp(70000), 4095);
    EXPECT_EQ(u16.clamp(-kInf), 0);
    EXPECT_EQ(u16.clamp(kNaN), 4095);
    const SampleRange<float> f = range<float>(-1, 256);
    EXPECT_EQ(f.clamp(300), 256.0f);
    EXPECT_EQ(f.clamp(-2), -1.0f);
    EXPECT_EQ(f.clamp(3), 3.0f);
    EXPECT_EQ(f.clamp(2.5f), 2.5f);
    EXPECT_EQ(f.clamp(kNaN), -1.0f);
}

// Before any set-up the ranges span the whole types. The offset is 0.5 just for a float source
// into an integer destination, where it turns the final truncation into rounding. Integer sources
// and float destinations have offset 0.
TEST(RangeMapper, ConstructorValues)
{
    Mapper<uint8_t, uint8_t> a;
    EXPECT_EQ(a.destination_range.max, 255);
    EXPECT_EQ(a.source_range.max, 255);
    EXPECT_EQ(a.offset, 0);
    Mapper<uint8_t, float> b;
    EXPECT_EQ(b.source_range.max, FLT_MAX);
    EXPECT_EQ(b.source_range.min, -FLT_MAX);
    EXPECT_EQ(b.offset, 0.5f);
    Mapper<uint16_t, float> c;
    EXPECT_EQ(c.destination_range.max, 65535);
    EXPECT_EQ(c.offset, 0.5f);
    Mapper<float, uint16_t> d;
    EXPECT_EQ(d.destination_range.min, -FLT_MAX);
    EXPECT_EQ(d.source_range.max, 65535);
    EXPECT_EQ(d.offset, 0);
    Mapper<float, float> e;
    EXPECT_EQ(e.offset, 0.0f);
}

// The scale is the destination extent divided by the source extent: 8 bits from 12 gives 256 /
// 4096 = 0.0625. An integer side with n bits ends at 2^n - 1, while a float side ends at 2^n
// itself, hence 4294967296 for 32 bits and 256 for 8.
TEST(RangeMapper, RangesAndScaleFromBitsPerSample)
{
    {
        Mapper<uint8_t, uint8_t> m;
        setup(m, 8, 8);
        EXPECT_EQ(m.source_range.max, 255);
        EXPECT_EQ(m.destination_range.max, 255);
        EXPECT_EQ(m.scale, 1.0f);
    }
    {
        Mapper<uint8_t, uint16_t> m;
        setup(m, 8, 12);
        EXPECT_EQ(m.source_range.min, 0);
        EXPECT_EQ(m.source_range.max, 4095);
        EXPECT_EQ(m.destination_range.max, 255);
        EXPECT_EQ(m.scale, 0.0625f);
    }
    {
        Mapper<uint8_t, float> m;
        setup(m, 8, 32);
        EXPECT_EQ(m.source_range.min, 0.0f);
        EXPECT_EQ(m.source_range.max, 4294967296.0f);
        EXPECT_EQ(m.scale, static_cast<float>(256.0 / 4294967296.0));
    }
    {
        // More bits than the type holds give the type's limit; 0 bits a
        // single value; a negative count 0.
        Mapper<uint8_t, uint16_t> m;
        setup(m, 16, 0);
        EXPECT_EQ(m.destination_range.max, 255);
        EXPECT_EQ(m.source_range.max, 0);
        EXPECT_EQ(m.source_range.extent(), 1);
        // The source holds the single value 0, so its extent is 1 and the scale is 256 / 1.
        EXPECT_EQ(m.scale, 256.0f);
        setup(m, -3, 40);
        EXPECT_EQ(m.destination_range.max, 0);
        EXPECT_EQ(m.source_range.max, 65535);
    }
    {
        // Far too many bits for a float side still give a finite range.
        Mapper<float, float> m;
        setup(m, 200, 8);
        EXPECT_EQ(m.destination_range.max, FLT_MAX);
        EXPECT_EQ(m.source_range.max, 256.0f);
        EXPECT_TRUE(std::isfinite(m.scale));
    }
}

TEST(RangeMapper, SampleSizesMustMatchTheTypes)
{
    // Takes the mapper as auto& so that one check serves both mapper types used below. The message
    // is compared in full, so a refusal for another reason fails the test.
    auto expect_mismatch = [](auto& m, const PixelProperties& d, const PixelProperties& s) {
        try {
            m.setup(d, s);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.message(), "[4][2430]Buffer properties mismatch.");
        }
    };
    Mapper<uint16_t, uint16_t> m;
    expect_mismatch(m, format(SAMPLE_UINT16, 16), format(SAMPLE_UINT8, 8));
    expect_mismatch(m, format(SAMPLE_UINT8, 8), format(SAMPLE_UINT16, 16));
    // The source is tested (and copied) first.
    EXPECT_EQ(m.source_properties.sample_type(), SAMPLE_UINT16);
    Mapper<float, float> f;
    // Sample type 2 is not SAMPLE_FLOAT32 and still passes on a float side, so the check does not
    // compare type codes. Type 11 on the same side is refused.
    EXPECT_NO_THROW(f.setup(format(2, 32), format(SAMPLE_FLOAT32, 8)));
    expect_mismatch(f, format(SAMPLE_FLOAT32, 8), format(11, 8));
}

// A sample is clamped to the source range, taken relative to its minimum, scaled, offset and
// converted to the destination type. From 16 to 8 bits the scale is 1/256, so 255 gives 0.99 and
// truncates to 0, while 256 gives 1. From 8 to 16 bits the scale is 256, so the largest result is
// 255 * 256 = 65280 and not 65535.
TEST(RangeMapper, MapSampleReferenceValues)
{
    {
        Mapper<uint8_t, uint8_t> m;
        setup(m, 8, 8);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(m.map_sample(v), v);
        EXPECT_EQ(m.map_sample(300), 255);
        EXPECT_EQ(m.map_sample(-5), 0);
    }
    {
        Mapper<uint8_t, uint16_t> m;
        setup(m, 8, 16);
        EXPECT_EQ(m.map_sample(65535), 255);
        EXPECT_EQ(m.map_sample(256), 1);
        EXPECT_EQ(m.map_sample(255), 0);
    }
    {
        Mapper<uint16_t, uint8_t> m;
        setup(m, 16, 8);
        EXPECT_EQ(m.map_sample(255), 65280);
        EXPECT_EQ(m.map_sample(1), 256);
    }
    {
        Mapper<uint8_t, float> m;
        setup(m, 8, 8);
        struct Case {
            float v;
            int want;
        };
        // With 8 bits on both sides the scale is 1 and the offset 0.5: 127.4 becomes 127.9 and
        // gives 127, 127.5 becomes 128. 255.7 becomes 256.2 and needs the destination clamp to
        // stay at 255. NaN clamps to the source minimum and so gives 0.
        const Case cases[] = {{127.4f, 127}, {127.5f, 128}, {255.7f, 255}, {-3.0f, 0},
                              {300.0f, 255}, {kNaN, 0},     {kInf, 255},   {-kInf, 0}};
        for (const Case& t : cases) EXPECT_EQ(m.map_sample(t.v), t.want) << t.v;
    }
    {
        Mapper<float, float> m;
        setup(m, 8, 8);
        EXPECT_EQ(m.map_sample(12.25f), 12.25f);
        EXPECT_EQ(m.map_sample(300.0f), 256.0f);
        EXPECT_EQ(m.map_sample(-1.0f), 0.0f);
        EXPECT_EQ(m.map_sample(kNaN), 0.0f);
    }
    {
        // An integer source into float is truncated to whole values.
        Mapper<float, uint8_t> m;
        setup(m, 16, 8);
        EXPECT_EQ(m.map_sample(3), 768.0f);
        EXPECT_EQ(m.map_sample(255), 65280.0f);
    }
}

TEST(RangeMapper, WindowedRangesMapFromTheirMinimum)
{
    Mapper<uint8_t, uint8_t> m;
    setup(m, 8, 8);
    m.source_range.set_window(100, m.source_range.middle());
    // Changing a range does not refresh the scale, so update_scale must follow set_window. The
    // source 78..177 has 100 values, giving 256 / 100 = 2.56. Then 100 maps to 22 * 2.56 = 56.32,
    // so 56, and the top 177 to 99 * 2.56 = 253.44, so 253.
    m.update_scale();
    EXPECT_EQ(m.source_range.min, 78);
    EXPECT_EQ(m.source_range.max, 177);
    EXPECT_EQ(m.scale, 2.56f);
    EXPECT_EQ(m.map_sample(78), 0);
    EXPECT_EQ(m.map_sample(100), 56);
    EXPECT_EQ(m.map_sample(177), 253);
    EXPECT_EQ(m.map_sample(200), 253);
    EXPECT_EQ(m.map_sample(10), 0);
}

// A float range narrowed to a single value has extent 0: it maps to the
// destination's minimum instead of dividing by zero.
TEST(RangeMapper, ZeroExtentSourceMapsToTheMinimum)
{
    Mapper<uint8_t, float> m;
    setup(m, 8, 8);
    m.source_range.set_window(0, 100);
    m.update_scale();
    EXPECT_EQ(m.scale, 0.0f);
    EXPECT_EQ(m.map_sample(100), 0);
    EXPECT_EQ(m.map_sample(255), 0);
    Mapper<float, float> f;
    setup(f, 8, 8);
    // The destination becomes 40..60 and the source collapses to 30..30. With a scale of 0 the
    // input no longer matters, and the result is the destination minimum 40, for NaN as well.
    f.destination_range.set_window(20, 50);
    f.source_range.set_window(-1, 30);
    f.update_scale();
    EXPECT_EQ(f.map_sample(30), 40.0f);
    EXPECT_EQ(f.map_sample(kNaN), 40.0f);
}

// A centre-only window takes the extent as its width. After a window of
// infinite width the float extent is 2 * FLT_MAX, past float: it counts as
// an infinite width, so the range stays the whole type.
TEST(RangeMapper, CentreAfterAnInfiniteWidthKeepsTheWholeFloatRange)
{
    // This is the midpoint between FLT_MAX and 2^128, the first double that rounds to infinity as
    // a float. The next double towards zero still rounds to FLT_MAX, so the two checks below pin
    // the limit from both sides.
    const double overflow = static_cast<double>(FLT_MAX) + 0x1p103;
    EXPECT_EQ(extent_as_window_width(2.0 * FLT_MAX), kInf);
    EXPECT_EQ(extent_as_window_width(overflow), kInf);
    EXPECT_EQ(extent_as_window_width(std::nextafter(overflow, 0.0)), FLT_MAX);
    EXPECT_EQ(extent_as_window_width(FLT_MAX), FLT_MAX);
    EXPECT_EQ(extent_as_window_width(-2.0 * FLT_MAX), -kInf);
    EXPECT_EQ(extent_as_window_width(256.0), 256.0f);
    EXPECT_TRUE(std::isnan(extent_as_window_width(std::nan(""))));

    Mapper<float, float> m;
    setup(m, 8, 8);
    // The infinite source width opens the whole type first, then the centre 5 reuses that extent
    // as its width. Cut to FLT_MAX instead of infinity, the width would give about -FLT_MAX / 2 to
    // FLT_MAX / 2. The last two arguments leave the destination without a window.
    apply_windows(m, kInf, 5.0f, FLT_MAX, 0.0f);
    EXPECT_EQ(m.source_range.min, -FLT_MAX);
    EXPECT_EQ(m.source_range.max, FLT_MAX);
}
