// The table-driven colour routines against their plain forms: every result
// must be the same, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "qm_cmykLabTable.h"
#include "qm_colorFormulas.h"

using namespace Quillmark;

namespace {

uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

}  // namespace

// The index covers every target cmyk_to_lab can pass, and a few beyond.
TEST(CmykFastPaths, OutputEntryEqualsTheSearchForEveryTarget)
{
    for (int target = -3; target <= 65538; ++target)
        ASSERT_EQ(nearest_output_entry(target),
                  nearest_curve_entry(cmyk_lab_table.output_curve, target, 255))
            << target;
}

TEST(CmykFastPaths, ThresholdsAscendAndMarkEachStep)
{
    const double* t = gamma_encode_thresholds();
    EXPECT_EQ(t[0], 0.0);
    for (int k = 1; k < 256; ++k) {
        ASSERT_GT(t[k], t[k - 1]) << k;
        EXPECT_GE(gamma_encode_plain(t[k]), k) << k;
        EXPECT_LT(gamma_encode_plain(from_bits(bits_of(t[k]) - 1)), k) << k;
    }
    EXPECT_LE(t[255], 1.0);
}

// The plain value can only change within a few units in the last place of a
// threshold (pow is off by at most about one unit), so a wide band of
// neighbours around every threshold shows the plain form is monotone there
// and the fast form follows it.
TEST(CmykFastPaths, GammaEncodeEqualsPlainAroundEveryThreshold)
{
    const double* t = gamma_encode_thresholds();
    for (int k = 1; k < 256; ++k) {
        const uint64_t centre = bits_of(t[k]);
        int previous = gamma_encode_plain(from_bits(centre - 2048));
        for (uint64_t b = centre - 2048; b <= centre + 2048; ++b) {
            const double v = from_bits(b);
            const int plain = gamma_encode_plain(v);
            ASSERT_EQ(gamma_encode(v), plain) << k << " " << v;
            ASSERT_GE(plain, previous) << k << " " << v;
            previous = plain;
        }
    }
}

TEST(CmykFastPaths, GammaEncodeEqualsPlainOnSpecialAndRandomValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0,  -0.0, -1.0, 1.0,   1.0000000000000002,     2.0,
                               inf,  -inf, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::denorm_min(), 1e-300, 0.5};
    for (double v : specials)
        EXPECT_EQ(gamma_encode(v), gamma_encode_plain(v)) << v;

    // Dyadic steps of 1/64 octave and their lower neighbours: where the fast
    // form switches between its runs.
    for (int e = -24; e <= 1; ++e)
        for (int j = 0; j < 64; ++j) {
            const double v = std::ldexp(1.0 + j / 64.0, e);
            ASSERT_EQ(gamma_encode(v), gamma_encode_plain(v)) << v;
            const double below = from_bits(bits_of(v) - 1);
            ASSERT_EQ(gamma_encode(below), gamma_encode_plain(below)) << below;
        }

    std::mt19937 random(20261226);
    std::uniform_real_distribution<double> linear(-0.05, 1.05);
    std::uniform_real_distribution<double> exponent(-30.0, 0.0);
    for (int i = 0; i < 200000; ++i) {
        const double v = linear(random);
        ASSERT_EQ(gamma_encode(v), gamma_encode_plain(v)) << v;
        const double w = std::exp2(exponent(random));  // the steep dark end
        ASSERT_EQ(gamma_encode(w), gamma_encode_plain(w)) << w;
    }
}

namespace {

void expect_same_rgb(int L, int a, int b)
{
    int R, G, B, r, g, bb;
    lab_to_rgb(L, a, b, R, G, B);
    lab_to_rgb_plain(L, a, b, r, g, bb);
    ASSERT_EQ(R, r) << L << " " << a << " " << b;
    ASSERT_EQ(G, g) << L << " " << a << " " << b;
    ASSERT_EQ(B, bb) << L << " " << a << " " << b;
}

}  // namespace

TEST(CmykFastPaths, LabToRgbEqualsPlainOnRandomAndEdgeInputs)
{
    for (int L = 0; L < 256; ++L)
        for (int a : {0, 1, 127, 128, 254, 255})
            for (int b : {0, 1, 127, 128, 254, 255})
                expect_same_rgb(L, a, b);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 300000; ++i) {
        const int L = byte(random), a = byte(random), b = byte(random);
        expect_same_rgb(L, a, b);
    }
}

// All 2^24 inputs; takes seconds, so run on demand
// (--gtest_also_run_disabled_tests).
TEST(CmykFastPaths, DISABLED_LabToRgbEqualsPlainForEveryInput)
{
    for (int L = 0; L < 256; ++L)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b)
                expect_same_rgb(L, a, b);
}
