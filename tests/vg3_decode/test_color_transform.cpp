/*
 * Checks the colour arithmetic of the decoder on small arrays held in memory. A stored kind is
 * mapped to the kind to apply, and select_color_transform() then checks the band count and runs
 * one of two integer lifting routines, which undo each other exactly. Kinds 19 and 20 carry a
 * level shift instead of a transform. Samples are passed as one pointer per band plus a step and a
 * count, so planar and interleaved data take the same path, and the routines work in place.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "VG3ColorTransform.h"

using namespace Quillmark;

// The shift is minus the largest power of two not above the maximum: 255 gives -128 and 256 gives
// -256. A maximum of 0 still gives -1, and a negative minimum gives no shift.
TEST(DcLevelShift, PowerOfTwoBelowTheMaximum) {
    struct Case { int32_t lo, hi, shift; };
    const Case cases[] = {{0, 255, -128},   {0, 256, -256}, {0, 65535, -32768}, {0, 1, -1},
                          {0, 0, -1},       {-5, 100, 0},   {0, 4095, -2048},
                          {0, INT32_MAX, -(1 << 30)}};
    for (const Case& c : cases) EXPECT_EQ(c.shift, dc_level_shift(c.lo, c.hi)) << c.hi;
}

// Each pair is stored kind, applied kind. 4 and 10 swap, as do 7 and 13, because decoding needs
// the opposite routine. Kinds outside the list become 254, which select_color_transform() refuses.
TEST(ColorTransformKind, MapsStoredKindsToAppliedKinds) {
    const int32_t table[][2] = {{1, 1},   {4, 10},  {7, 13},  {10, 4},  {13, 7},  {16, 7},
                                {19, 19}, {20, 20}, {0, 254}, {2, 254}, {18, 254}, {255, 254}};
    for (const auto& e : table) EXPECT_EQ(e[1], map_color_transform_kind(e[0])) << e[0];
}

TEST(ColorTransform, DcKindsStoreNoTransformButAShift) {
    VG3ColorTransform luma(20, 0, 255), plain(19, 0, 65535), lifting(4, 0, 255);
    EXPECT_FALSE(plain.has_transform());
    EXPECT_EQ(-32768, plain.dc_shift());
    EXPECT_FALSE(plain.chroma());
    EXPECT_EQ(-128, luma.dc_shift());
    EXPECT_TRUE(luma.chroma());
    EXPECT_TRUE(lifting.has_transform());
    EXPECT_EQ(4, lifting.kind());
    EXPECT_EQ(0, lifting.dc_shift());
}

TEST(ColorLifting, KnownValues) {
    int32_t b0 = 100, b1 = 50, b2 = 20;
    int32_t* bands[] = {&b0, &b1, &b2};
    inverse_color_lifting_a(bands, 1, 1);
    EXPECT_EQ(62, b0);
    EXPECT_EQ(77, b1);
    EXPECT_EQ(1, b2);
    inverse_color_lifting_b(bands, 1, 1);
    EXPECT_EQ(100, b0);
    EXPECT_EQ(50, b1);
    EXPECT_EQ(20, b2);
}

TEST(ColorLifting, RoutinesInvertEachOtherExactly) {
    std::mt19937 rng(9);
    for (int32_t range : {255, 65535, 1 << 24}) {
        std::uniform_int_distribution<int32_t> d(-range, range);
        const uint32_t n = 2000;
        std::vector<int32_t> v(3 * n);
        for (auto& x : v) x = d(rng);
        const std::vector<int32_t> orig = v;
        // Interleaved samples: step 3 exercises the strided addressing.
        int32_t* bands[] = {&v[0], &v[1], &v[2]};
        inverse_color_lifting_a(bands, 3, n);
        inverse_color_lifting_b(bands, 3, n);
        EXPECT_EQ(orig, v) << range;
        inverse_color_lifting_b(bands, 3, n);
        inverse_color_lifting_a(bands, 3, n);
        EXPECT_EQ(orig, v) << range;
    }
    // Extreme coefficients from a hostile file must not overflow.
    int32_t e0 = INT32_MAX, e1 = INT32_MIN, e2 = INT32_MAX;
    int32_t* bands[] = {&e0, &e1, &e2};
    inverse_color_lifting_a(bands, 1, 1);
    inverse_color_lifting_b(bands, 1, 1);
}

// The three-band kinds 4 and 10 are refused with fewer bands, and 7 and 13 need four. Kind 1 is
// accepted with one band and leaves the samples alone.
TEST(ColorLifting, SelectChecksBandsAndKind) {
    int32_t s[4] = {100, 50, 20, 7};
    int32_t* bands[] = {&s[0], &s[1], &s[2], &s[3]};
    EXPECT_EQ(VG3_FORMAT_ERROR, select_color_transform(4, bands, 2, 1, 1));
    EXPECT_EQ(VG3_FORMAT_ERROR, select_color_transform(10, bands, 1, 1, 1));
    EXPECT_EQ(VG3_FORMAT_ERROR, select_color_transform(7, bands, 3, 1, 1));
    EXPECT_EQ(VG3_FORMAT_ERROR, select_color_transform(13, bands, 3, 1, 1));
    EXPECT_EQ(VG3_NOT_SUPPORTED, select_color_transform(254, bands, 4, 1, 1));
    EXPECT_EQ(VG3_OK, select_color_transform(1, bands, 1, 1, 1));
    EXPECT_EQ(100, s[0]);
    // The four-band kinds change bands 0..2 and keep the fourth.
    EXPECT_EQ(VG3_OK, select_color_transform(13, bands, 4, 1, 1));
    EXPECT_EQ(62, s[0]);
    EXPECT_EQ(77, s[1]);
    EXPECT_EQ(1, s[2]);
    EXPECT_EQ(7, s[3]);
    EXPECT_EQ(VG3_OK, select_color_transform(7, bands, 4, 1, 1));
    EXPECT_EQ(100, s[0]);
    EXPECT_EQ(7, s[3]);
}

TEST(BandOffsets, ChromaFlagLeavesBandsOneAndTwo) {
    int32_t s[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    int32_t* bands[] = {&s[0], &s[1], &s[2], &s[3]};
    // Two pixels of four interleaved samples, hence step 4 and count 2. With the flag set, bands 0
    // and 3 get the amount: 0 becomes 128 and 1 becomes 129.
    add_band_offsets(128, true, bands, 4, 4, 2);
    const int32_t want[8] = {128, 0, 0, 128, 129, 1, 1, 129};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(want[i], s[i]) << i;
    add_band_offsets(-128, false, bands, 4, 4, 2);
    const int32_t want2[8] = {0, -128, -128, 0, 1, -127, -127, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(want2[i], s[i]) << i;
}
