// Every conversion of every type pair stores only values inside the
// destination range, whatever the source samples hold (values beyond the
// source range, NaN, infinities).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "qm_pixelFunctors.h"

using namespace Quillmark;

namespace {

// Pushes random pixels, some beyond the source range where the sample type has room for them,
// through each listed conversion and fails on a band outside the destination range.
// check_all_pairs runs check_pair for the nine pairings of uint8_t, uint16_t and float. check_pair
// must call setup before it reads the limits, because they come from the functor's own
// destination_range.
template <typename T>
PixelProperties format(int32_t kind, int32_t bits)
{
    ColorSpace cs;
    cs.set_kind(kind);
    PixelProperties p(0, cs, SampleTypeOf<T>::value);
    p.set_bits_per_sample(bits);
    return p;
}

// 12 bits on 16-bit sides, so that samples above the range occur.
template <typename T>
int32_t bits() { return sizeof(T) == 2 ? 12 : 8; }

// Half of the float draws are NaN, an infinity or a huge value; the rest straddle both ends of the
// 8-bit range. Integers use the full width of the type, so a uint16_t may hold 65535 where 12 bits
// end at 4095.
template <typename T>
T random_sample(std::mt19937& rng)
{
    if constexpr (std::is_same<T, float>::value) {
        switch (rng() % 8) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return (rng() % 2) ? 3e38f : -3e38f;
        default: return std::uniform_real_distribution<float>(-300.0f, 600.0f)(rng);
        }
    } else {
        return static_cast<T>(rng());
    }
}

template <template <typename, typename> class F, typename D, typename S>
void check_pair(int32_t dkind, int32_t skind, const char* name)
{
    F<D, S> f;
    f.setup(format<D>(dkind, bits<D>()), format<S>(skind, bits<S>()));
    const double lo = static_cast<double>(f.destination_range.min);
    const double hi = static_cast<double>(f.destination_range.max);
    const int bands = ColorSpace::band_count_of(dkind);
    // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int i = 0; i < 400; ++i) {
        // Four samples cover the widest source used here; conversions with fewer source bands
        // ignore the rest.
        S in[4];
        for (S& s : in) s = random_sample<S>(rng);
        D out[4];
        // A band the functor leaves alone keeps an in-range value, so this test catches bad writes
        // but not absent ones.
        for (D& d : out) d = f.destination_range.min;
        f.convert(out, in);
        for (int b = 0; b < bands; ++b) {
            const double v = static_cast<double>(out[b]);
            // NaN fails both comparisons and so fails the assertion. Testing for v < lo || v > hi
            // instead would let it through.
            ASSERT_TRUE(v >= lo && v <= hi)
                << name << " <" << sizeof(D) << "," << sizeof(S) << "> band " << b << " = " << v;
        }
    }
}

template <template <typename, typename> class F>
void check_all_pairs(int32_t dkind, int32_t skind, const char* name)
{
    check_pair<F, uint8_t, uint8_t>(dkind, skind, name);
    check_pair<F, uint8_t, uint16_t>(dkind, skind, name);
    check_pair<F, uint8_t, float>(dkind, skind, name);
    check_pair<F, uint16_t, uint8_t>(dkind, skind, name);
    check_pair<F, uint16_t, uint16_t>(dkind, skind, name);
    check_pair<F, uint16_t, float>(dkind, skind, name);
    check_pair<F, float, uint8_t>(dkind, skind, name);
    check_pair<F, float, uint16_t>(dkind, skind, name);
    check_pair<F, float, float>(dkind, skind, name);
}

}  // namespace

TEST(FormulaRanges, EveryConversionStaysInsideTheDestinationRange)
{
    check_all_pairs<CmykToRgbFunctor>(COLOR_SPACE_RGB, COLOR_SPACE_CMYK, "CmykToRgb");
    check_all_pairs<CmykToRgbkFunctor>(COLOR_SPACE_RGBK, COLOR_SPACE_CMYK, "CmykToRgbk");
    check_all_pairs<RgbToCmykFunctor>(COLOR_SPACE_CMYK, COLOR_SPACE_RGB, "RgbToCmyk");
    check_all_pairs<RgbToGrayscaleFunctor>(COLOR_SPACE_GRAYSCALE, COLOR_SPACE_RGB, "RgbToGrayscale");
    check_all_pairs<YiqToRgbFunctor>(COLOR_SPACE_RGB, COLOR_SPACE_YIQ, "YiqToRgb");
    check_all_pairs<RgbToYiqFunctor>(COLOR_SPACE_YIQ, COLOR_SPACE_RGB, "RgbToYiq");
    check_all_pairs<CmykToYiqkFunctor>(COLOR_SPACE_YIQK, COLOR_SPACE_CMYK, "CmykToYiqk");
    check_all_pairs<YiqkToCmykFunctor>(COLOR_SPACE_CMYK, COLOR_SPACE_YIQK, "YiqkToCmyk");
    check_all_pairs<YiqkToRgbFunctor>(COLOR_SPACE_RGB, COLOR_SPACE_YIQK, "YiqkToRgb");
    check_all_pairs<GrayscaleToRgbFunctor>(COLOR_SPACE_RGB, COLOR_SPACE_GRAYSCALE, "GrayscaleToRgb");
    check_all_pairs<BandCopyFunctor>(COLOR_SPACE_RGB, COLOR_SPACE_RGB, "BandCopy");
}
