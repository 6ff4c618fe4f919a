// The per-pixel conversions: reference pixels, and the cases where the
// sample ranges of the two sides differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "qm_pixelFunctors.h"

using namespace Quillmark;

namespace {

template <typename T>
PixelProperties format(int32_t kind, int32_t bits)
{
    ColorSpace cs;
    cs.set_kind(kind);
    PixelProperties p(0, cs, SampleTypeOf<T>::value);
    p.set_bits_per_sample(bits);
    return p;
}

template <typename T>
int32_t default_bits()
{
    return sizeof(T) == 2 ? 16 : 8;
}

// Sets the functor up for (destination kind, source kind) at the given bits
// and converts one pixel. The destination starts filled with 77s so that
// samples left alone show.
template <template <typename, typename> class F, typename D, typename S>
std::vector<double> convert(int32_t dkind, int32_t skind, std::vector<S> in,
                            int32_t dbits = default_bits<D>(), int32_t sbits = default_bits<S>())
{
    F<D, S> f;
    f.setup(format<D>(dkind, dbits), format<S>(skind, sbits));
    std::vector<D> out(4, D(77));
    f.convert(out.data(), in.data());
    const size_t n = static_cast<size_t>(ColorSpace::band_count_of(dkind));
    return std::vector<double>(out.begin(), out.begin() + (n < 3 ? 3 : n));
}

using V = std::vector<double>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(Formulas, ReferencePixelsEightBit)
{
    using u8 = uint8_t;
    EXPECT_EQ((convert<YiqToRgbFunctor, u8, u8>(COLOR_SPACE_RGB, COLOR_SPACE_YIQ, {200, 100, 100})),
              (V{255, 110, 255}));
    EXPECT_EQ((convert<RgbToYiqFunctor, u8, u8>(COLOR_SPACE_YIQ, COLOR_SPACE_RGB, {0, 255, 255})),
              (V{178, 0, 0}));
    EXPECT_EQ(
        (convert<CmykToRgbkFunctor, u8, u8>(COLOR_SPACE_RGBK, COLOR_SPACE_CMYK, {255, 0, 0, 0})),
        (V{127, 255, 255, 0}));
    EXPECT_EQ((convert<RgbToCmykFunctor, u8, u8>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {255, 0, 0})),
              (V{0, 255, 255, 0}));
    EXPECT_EQ(
        (convert<RgbToCmykFunctor, u8, u8>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {128, 128, 128})),
        (V{0, 0, 0, 127}));
    EXPECT_EQ((convert<CmykToRgbFunctor, u8, u8>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0, 0})),
              (V{253, 253, 253}));
    EXPECT_EQ(
        (convert<CmykToRgbFunctor, u8, u8>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 255, 0, 0})),
        (V{232, 0, 120}));
}

// The table pairs clamp the table's RGB into the destination range.
TEST(Formulas, CmykTableResultIsClampedNotScaled)
{
    CmykToRgbFunctor<uint8_t, uint8_t> f;
    f.setup(format<uint8_t>(COLOR_SPACE_RGB, 8), format<uint8_t>(COLOR_SPACE_CMYK, 8));
    f.destination_range.set_window(100, f.destination_range.middle());
    f.update_scale();
    ASSERT_EQ(f.destination_range.min, 78);
    ASSERT_EQ(f.destination_range.max, 177);
    uint8_t out[3];
    const uint8_t white[4] = {0, 0, 0, 0};
    const uint8_t black[4] = {0, 0, 0, 255};
    f.convert(out, white);
    EXPECT_EQ(V(out, out + 3), (V{177, 177, 177}));
    f.convert(out, black);
    EXPECT_EQ(V(out, out + 3), (V{78, 78, 78}));
}

// Float inks are brought into the table's 0..255 first; 8-bit float ranges
// reach 256, and NaN counts as no ink.
TEST(Formulas, FloatInksIntoTheTable)
{
    struct Case {
        std::vector<float> ink;
        V rgb;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {253, 253, 253}},       {{0.9f, 0.5f, 0, 0.99f}, {253, 253, 253}},
        {{256, 0, 0, 0}, {0, 167, 233}},       {{1e30f, 0, 0, 0}, {0, 167, 233}},
        {{kNaN, 0, 0, -5}, {253, 253, 253}},   {{0, 0, 0, 256}, {17, 17, 17}},
        {{255.5f, 0, 0, 0}, {0, 167, 233}},
    };
    for (const Case& t : cases)
        EXPECT_EQ((convert<CmykToRgbFunctor, uint8_t, float>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, t.ink)),
                  t.rgb)
            << t.ink[0] << " " << t.ink[3];
}

// Float inks of more than 8 bits are scaled into the table, not saturated:
// a 12-bit ink of 16 v converts as the 8-bit ink v.
TEST(Formulas, WideFloatInksAreScaledIntoTheTable)
{
    const std::vector<uint8_t> inks[] = {
        {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 0, 0}, {20, 120, 60, 40}, {0, 0, 0, 255}, {7, 200, 33, 1},
    };
    for (const auto& ink : inks) {
        std::vector<float> wide;
        for (uint8_t v : ink) wide.push_back(16.0f * v + 15.5f);
        EXPECT_EQ((convert<CmykToRgbFunctor, uint8_t, float>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, wide, 8,
                                                             12)),
                  (convert<CmykToRgbFunctor, uint8_t, uint8_t>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, ink)))
            << int(ink[0]) << " " << int(ink[1]) << " " << int(ink[2]) << " " << int(ink[3]);
    }
    // The top of the 12-bit range is full ink.
    EXPECT_EQ((convert<CmykToRgbFunctor, uint8_t, float>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK,
                                                         {4096, 0, 0, 0}, 8, 12)),
              (V{0, 167, 233}));
}

TEST(Formulas, CmykFormulaFloatFullRange)
{
    using f32 = float;
    EXPECT_EQ((convert<CmykToRgbFunctor, f32, f32>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0, 0})),
              (V{256, 256, 256}));
    EXPECT_EQ(
        (convert<CmykToRgbFunctor, f32, f32>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {256, 0, 0, 0})),
        (V{64, 256, 256}));
    EXPECT_EQ(
        (convert<CmykToRgbFunctor, f32, f32>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0, 256})),
        (V{64, 64, 64}));
}

// Formulas that measure ink against a full-ink value use the source's range
// and map the result into the destination's, so a 16-bit source into an
// 8-bit destination gives what an 8-bit source gives.
TEST(Formulas, FullInkIsTheSourceMaximum)
{
    using u8 = uint8_t;
    using u16 = uint16_t;
    EXPECT_EQ(
        (convert<RgbToCmykFunctor, u8, u16>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {65535, 0, 0})),
        (V{0, 255, 255, 0}));
    EXPECT_EQ((convert<RgbToCmykFunctor, u8, u16>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB,
                                                  {32896, 32896, 32896})),
              (V{0, 0, 0, 127}));
    EXPECT_EQ((convert<RgbToCmykFunctor, u16, u8>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, {255, 0, 0})),
              (V{0, 65280, 65280, 0}));
    EXPECT_EQ((convert<CmykToRgbkFunctor, u8, u16>(COLOR_SPACE_RGBK, COLOR_SPACE_CMYK,
                                                   {65535, 0, 0, 0})),
              (V{127, 255, 255, 0}));
    EXPECT_EQ(
        (convert<CmykToRgbFunctor, u8, u16>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0, 0})),
        (V{255, 255, 255}));
    EXPECT_EQ(
        (convert<CmykToRgbFunctor, u8, u16>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {65535, 0, 0, 0})),
        (V{63, 255, 255}));
    EXPECT_EQ(
        (convert<CmykToRgbFunctor, u16, u16>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, {0, 0, 0, 65535})),
        (V{16383, 16383, 16383}));
    // 12-bit samples: no ink is 4095, not 255.
    EXPECT_EQ((convert<CmykToYiqkFunctor, u16, u16>(COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, {0, 0, 0, 0},
                                                    12, 12)),
              (V{4095, 0, 0, 0}));
    EXPECT_EQ((convert<YiqkToCmykFunctor, u16, u16>(COLOR_SPACE_CMYK, COLOR_SPACE_YIQK, {0, 0, 0, 0},
                                                    12, 12)),
              (V{0, 0, 0, 4095}));
    EXPECT_EQ((convert<YiqkToCmykFunctor, u16, u16>(COLOR_SPACE_CMYK, COLOR_SPACE_YIQK,
                                                    {4095, 0, 0, 0}, 12, 12)),
              (V{0, 0, 0, 0}));
}

// The YIQK conversions take full ink as the highest whole sample: 255 for
// 8 bits on an integer or a float side (a float range reaches 256), 4095
// for 12, so an integer CMYK pixel survives a float YIQK strip.
TEST(Formulas, YiqkFullInkIsTheHighestWholeSample)
{
    using f32 = float;
    struct Case {
        int bits;
        std::vector<f32> cmyk;
        V yiqk;
    };
    const Case cases[] = {
        {8, {0, 0, 0, 0}, {255, 0, 0, 0}},
        {8, {0, 0, 0, 255}, {127.5, 0, 0, 0}},
        {12, {0, 0, 0, 0}, {4095, 0, 0, 0}},
    };
    for (const Case& t : cases) {
        EXPECT_EQ((convert<CmykToYiqkFunctor, f32, f32>(COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, t.cmyk,
                                                        t.bits, t.bits)),
                  t.yiqk)
            << t.bits;
    }
    EXPECT_EQ((convert<YiqkToCmykFunctor, f32, f32>(COLOR_SPACE_CMYK, COLOR_SPACE_YIQK,
                                                    {255, 0, 0, 0})),
              (V{0, 0, 0, 0}));
    EXPECT_EQ((convert<YiqkToCmykFunctor, f32, f32>(COLOR_SPACE_CMYK, COLOR_SPACE_YIQK,
                                                    {4095, 0, 0, 0}, 12, 12)),
              (V{0, 0, 0, 0}));
    // Paper and full black of 8-bit CMYK come through a float YIQK strip into
    // 8-bit RGB as the table gives them directly.
    const std::vector<uint8_t> inks[] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 128}};
    for (const auto& ink : inks) {
        const V yiqk =
            convert<CmykToYiqkFunctor, f32, uint8_t>(COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, ink);
        const V rgb = convert<YiqkToRgbFunctor, uint8_t, f32>(
            COLOR_SPACE_RGB, COLOR_SPACE_YIQK,
            {f32(yiqk[0]), f32(yiqk[1]), f32(yiqk[2]), f32(yiqk[3])});
        const V direct = convert<CmykToRgbFunctor, uint8_t, uint8_t>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, ink);
        EXPECT_EQ(rgb, direct) << int(ink[3]);
    }
}

TEST(Formulas, YiqkUndoesCmykToYiqk)
{
    using u8 = uint8_t;
    const V yiqk =
        convert<CmykToYiqkFunctor, u8, u8>(COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, {20, 120, 60, 40});
    EXPECT_EQ(yiqk, (V{192, 20, 20, 20}));
    const V back = convert<YiqkToCmykFunctor, u8, u8>(
        COLOR_SPACE_CMYK, COLOR_SPACE_YIQK,
        {static_cast<u8>(yiqk[0]), static_cast<u8>(yiqk[1]), static_cast<u8>(yiqk[2]),
         static_cast<u8>(yiqk[3])});
    const double start[4] = {20, 120, 60, 40};
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(back[i] - start[i]), 3) << i;
}

TEST(Formulas, CompositeRunsBothStages)
{
    using u8 = uint8_t;
    EXPECT_EQ((convert<YiqkToRgbFunctor, u8, u8>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, {255, 0, 0, 0})),
              (V{253, 253, 253}));
    // A float strip of 8 bits reaches 256; full ink arrives at the table as 255.
    EXPECT_EQ((convert<YiqkToRgbFunctor, u8, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, {0, 0, 0, 0})),
              (V{17, 17, 17}));
    EXPECT_EQ(
        (convert<YiqkToRgbFunctor, u8, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, {256, 0, 0, 0})),
        (V{253, 253, 253}));
    EXPECT_EQ(
        (convert<YiqkToRgbFunctor, u8, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, {255, 0, 0, 0})),
        (V{253, 253, 253}));
    // 12-bit float strips: the intermediate inks run to 4096 and are scaled
    // into the table.
    EXPECT_EQ((convert<YiqkToRgbFunctor, u8, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, {4095, 0, 0, 0},
                                                    8, 12)),
              (V{253, 253, 253}));
    EXPECT_EQ((convert<YiqkToRgbFunctor, u8, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, {0, 0, 0, 0}, 8,
                                                    12)),
              (V{17, 17, 17}));
    EXPECT_EQ((convert<YiqkToRgbFunctor, float, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK,
                                                       {256, 0, 0, 0})),
              (V{256, 256, 256}));
}

TEST(Formulas, GrayscaleAndBandCopy)
{
    using u8 = uint8_t;
    {
        GrayscaleToRgbFunctor<uint16_t, u8> f;
        PixelProperties rgb = format<uint16_t>(COLOR_SPACE_RGB, 16);
        const int32_t reversed[3] = {2, 1, 0};
        rgb.set_band_order(reversed);
        f.setup(rgb, format<u8>(COLOR_SPACE_GRAYSCALE, 8));
        uint16_t out[3] = {1, 2, 3};
        const u8 in[1] = {100};
        f.convert(out, in);
        EXPECT_EQ(V(out, out + 3), (V{25600, 25600, 25600}));
    }
    // Only the first destination sample is written.
    EXPECT_EQ(
        (convert<RgbToGrayscaleFunctor, u8, u8>(COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGB, {10, 20, 30})),
        (V{18, 77, 77}));
    EXPECT_EQ((convert<BandCopyFunctor, u8, u8>(COLOR_SPACE_GRAYSCALE, COLOR_SPACE_YIQ, {90, 5, 6})),
              (V{90, 77, 77}));
    {
        BandCopyFunctor<u8, uint16_t> f;
        PixelProperties src = format<uint16_t>(COLOR_SPACE_RGB, 16);
        const int32_t order[3] = {1, 2, 0};
        src.set_band_order(order);
        f.setup(format<u8>(COLOR_SPACE_RGB, 8), src);
        u8 out[3];
        const uint16_t in[3] = {256, 512, 65535};
        f.convert(out, in);
        // band i of the destination = band i of the source = in[order[i]]
        EXPECT_EQ(V(out, out + 3), (V{2, 255, 1}));
    }
}

// A float source carrying NaN or infinities never produces an out-of-range
// or undefined integer sample.
TEST(Formulas, FloatNaNAndInfinitiesSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> inputs[] = {{kNaN, kNaN, kNaN, kNaN}, {inf, -inf, inf, -inf}, {1e38f, -1e38f, 3e38f, 0}};
    for (const auto& in : inputs) {
        for (const V& out :
             {convert<YiqToRgbFunctor, uint8_t, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQ, in),
              convert<RgbToYiqFunctor, uint16_t, float>(COLOR_SPACE_YIQ, COLOR_SPACE_RGB, in),
              convert<CmykToRgbFunctor, uint16_t, float>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, in),
              convert<CmykToRgbkFunctor, uint8_t, float>(COLOR_SPACE_RGBK, COLOR_SPACE_CMYK, in),
              convert<RgbToCmykFunctor, uint8_t, float>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, in),
              convert<CmykToYiqkFunctor, uint16_t, float>(COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, in),
              convert<YiqkToCmykFunctor, uint8_t, float>(COLOR_SPACE_CMYK, COLOR_SPACE_YIQK, in),
              convert<YiqkToRgbFunctor, uint8_t, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, in)}) {
            for (double v : out) {
                EXPECT_GE(v, 0);
                EXPECT_LE(v, 65535);
            }
        }
        for (double v : convert<YiqToRgbFunctor, float, float>(COLOR_SPACE_RGB, COLOR_SPACE_YIQ, in)) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 256);
        }
    }
}
