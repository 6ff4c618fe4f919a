/*
 * Checks the inverse wavelet synthesis, from its rounding helpers and row kernels up to windowed
 * streaming. Kernel tests run a fast and a plain routine on the same input. Synthesis tests
 * analyse a random image into a pyramid, serve its subbands from memory and pull rows with
 * produce_rows, then compare with the image, a stored low band, a plain synthesis or a crop.
 * WaveletSynthesis carries rows from call to call, so they are requested from top to bottom, after
 * ok has confirmed construction.
 */
#include <gtest/gtest.h>

#include <random>

#include "WaveletSynthesis.h"
#include "wavelet53_forward.h"

using namespace Quillmark;
using fixture::CoefficientPlane;
using fixture::MemorySubbandSource;
using fixture::SubbandPyramid;

namespace {

// With the default range, noise and ramp each reach at most 255 and their sum is halved, so
// samples stay within 0 to 255. The ramp shifts by 50 per band, which makes mixed-up bands show.
std::vector<CoefficientPlane> random_image(uint32_t w, uint32_t h, uint16_t bands,
                                           std::mt19937& rng, int32_t lo = 0, int32_t hi = 255) {
    std::uniform_int_distribution<int32_t> d(lo, hi);
    std::vector<CoefficientPlane> img;
    for (uint16_t b = 0; b < bands; ++b) {
        CoefficientPlane p(w, h);
        // Smooth ramps plus noise: the high bands are small but not zero.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                p.at(x, y) = (d(rng) + int32_t((x * 7 + y * 3 + b * 50) % 256)) / 2;
        img.push_back(p);
    }
    return img;
}

// Level size as the record derives it: halved with the remainder kept.
uint32_t at_level(uint32_t v, uint8_t level) { return ((v - 1) >> level) + 1; }

// Runs the streaming synthesis over a window in row chunks of chunk rows.
std::vector<CoefficientPlane> synthesize_window(const SubbandPyramid& pyr, uint8_t coded,
                                                const VG3Rect& win, int32_t chunk,
                                                bool floor_flag = false) {
    const uint16_t bands = uint16_t(pyr.subbands.size());
    const uint32_t w = at_level(pyr.width, coded), h = at_level(pyr.height, coded);
    bool ok = false;
    // The finest coded levels are left undone: of three levels with coded 1, two inverse steps
    // remain and the output has the size of level 1.
    WaveletSynthesis syn(uint8_t(pyr.levels - coded), h, w, bands, win, int8_t(coded), 0,
                         floor_flag, ok);
    EXPECT_TRUE(ok);
    const uint32_t ww = uint32_t(win.x1 - win.x0 + 1), wh = uint32_t(win.y1 - win.y0 + 1);
    std::vector<CoefficientPlane> out(bands, CoefficientPlane(ww, wh));
    MemorySubbandSource src(pyr);
    for (int32_t y = win.y0; y <= win.y1; y += chunk) {
        // Trims the last chunk to the window: rows 0..12 in chunks of 5 are 0..4, 5..9 and 10..12.
        const int32_t y1 = std::min(win.y1, y + chunk - 1);
        std::vector<int32_t*> bufs;
        // Each band's pointer moves down to the chunk's first row, so successive calls fill one
        // plane with the window width as stride.
        for (auto& p : out) bufs.push_back(&p.at(0, uint32_t(y - win.y0)));
        EXPECT_EQ(VG3_OK, syn.produce_rows(y, y1, bufs.data(), int32_t(ww), src));
    }
    return out;
}

CoefficientPlane crop(const CoefficientPlane& p, const VG3Rect& r) {
    CoefficientPlane c(uint32_t(r.x1 - r.x0 + 1), uint32_t(r.y1 - r.y0 + 1));
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) c.at(x, y) = p.at(x + r.x0, y + r.y0);
    return c;
}

}  // namespace

TEST(LiftingRounding, TiesGoToEven) {
    struct Case { int32_t sum; int32_t quarter; int32_t half; };
    // Update sums 2, 6, -2 subtract 0, 2, 0; prediction sums 1, 3, -1 add 0, 2, 0.
    const Case cases[] = {{2, 0, 1},  {6, 2, 3},   {-2, 0, -1}, {1, 0, 0},  {3, 1, 2},
                          {-1, 0, 0}, {-6, -2, -3}, {10, 2, 5},  {-10, -2, -5}, {5, 1, 2}};
    // The cases tell ties to even from rounding halves up: 10 / 4 = 2.5 has to give 2, where (10 +
    // 2) >> 2 would give 3. Other values go to the nearest, as 3 / 4 = 0.75 gives 1.
    for (const Case& c : cases) {
        EXPECT_EQ(c.quarter, lift_round_quarter(c.sum)) << c.sum;
        EXPECT_EQ(c.half, lift_round_half(c.sum)) << c.sum;
    }
}

TEST(LiftingKernels, FastRowLiftingEqualsThePlainPath) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> small(-600, 600);
    for (int32_t n = 2; n <= 42; n += 2) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<int32_t> in(size_t(n) + 1);
            // Trial 3 mixes in values near the 32-bit ends: sums must wrap alike.
            for (auto& v : in) v = trial == 3 && rng() % 3 == 0 ? int32_t(rng()) : small(rng);
            std::vector<int32_t> plain(in.size() + 1, 77), fast(in.size() + 1, 77);
            lift_row_plain(in.data(), plain.data(), n);
            lift_row(in.data(), fast.data(), n);
            ASSERT_EQ(plain, fast) << "n " << n;
            std::vector<int32_t> same = in;
            lift_row(same.data(), same.data(), n);
            // Removes the spare element after the row, which the in-place buffer does not have. An
            // output left unwritten would show here: plain would hold the filler 77 and same its
            // input.
            plain.pop_back();
            ASSERT_EQ(plain, same) << "in place, n " << n;
        }
    }
}

TEST(LiftingKernels, FastWeaveEqualsThePlainPath) {
    std::mt19937 rng(37);
    // Full-range values can make low + residual overflow, so both paths have to wrap alike. 40
    // output positions use at most 20 entries of a row.
    std::vector<int32_t> low(24), residual(24), high(24);
    for (auto* row : {&low, &residual, &high})
        for (auto& v : *row) v = int32_t(rng());
    for (int32_t count = 0; count <= 40; ++count)
        for (int odd_first = 0; odd_first < 2; ++odd_first)
            for (int missing = 0; missing < 4; ++missing) {
                // missing: 1 no residual, 2 no high row, 3 no low row.
                const int32_t* l = missing == 3 ? nullptr : low.data();
                const int32_t* r = missing == 1 ? nullptr : residual.data();
                const int32_t* h = missing == 2 ? nullptr : high.data();
                std::vector<int32_t> plain(size_t(count) + 4, 5), fast(size_t(count) + 4, 5);
                weave_plain(plain.data(), count, odd_first != 0, l, r, h);
                weave(fast.data(), count, odd_first != 0, l, r, h);
                ASSERT_EQ(plain, fast) << count << " " << odd_first << " " << missing;
            }
    // The plain path itself: positions 1 2 3 4 from the rows.
    int32_t line[4];
    // Odd positions take the high row and even ones the sum of low and residual, so starting at
    // position 1 gives 7, 10 + 1, 8, 20 + 2.
    const int32_t lo[] = {10, 20}, res[] = {1, 2}, hi[] = {7, 8};
    weave_plain(line, 4, true, lo, res, hi);
    EXPECT_EQ((std::vector<int32_t>{7, 11, 8, 22}), std::vector<int32_t>(line, line + 4));
}

TEST(WaveletSynthesis, ForwardThenStreamingInverseIsExact) {
    std::mt19937 rng(7);
    struct Case { uint32_t w, h; uint8_t levels; uint16_t bands; };
    const Case cases[] = {{3, 3, 1, 1},  {5, 3, 1, 2},  {3, 5, 2, 1},   {17, 13, 3, 3},
                          {64, 64, 4, 1}, {33, 70, 5, 4}, {100, 9, 3, 1}};
    for (const Case& c : cases) {
        // Analysis and synthesis must get the same flag, because lifting is undone exactly when
        // the inverse repeats the forward rounding.
        for (bool floor_flag : {false, true}) {
            auto img = random_image(c.w, c.h, c.bands, rng);
            SubbandPyramid pyr = fixture::analyse_pyramid(img, c.levels, floor_flag);
            const VG3Rect full{0, 0, int32_t(c.w) - 1, int32_t(c.h) - 1};
            auto out = synthesize_window(pyr, 0, full, 5, floor_flag);
            for (uint16_t b = 0; b < c.bands; ++b)
                EXPECT_EQ(img[b].data, out[b].data)
                    << c.w << "x" << c.h << " levels " << int(c.levels) << " floor " << floor_flag;
        }
    }
}

TEST(WaveletSynthesis, CoarserLevelsGiveTheLowBandAtThatDepth) {
    std::mt19937 rng(11);
    auto img = random_image(45, 38, 2, rng);
    SubbandPyramid pyr = fixture::analyse_pyramid(img, 3, false);
    // A third of the coarsest low band lives in the residual subband 1.
    fixture::split_coarsest_low_band(pyr);
    // Stopping early must give the low band stored for that level, sized 45 x 38, 23 x 19 or 12 x
    // 10. A synthesis that ignored the residual subband would lose the share moved there.
    for (uint8_t coded = 0; coded <= 2; ++coded) {
        const uint32_t w = at_level(45, coded), h = at_level(38, coded);
        auto out = synthesize_window(pyr, coded, VG3Rect{0, 0, int32_t(w) - 1, int32_t(h) - 1}, 3);
        for (int b = 0; b < 2; ++b) EXPECT_EQ(pyr.low[b][coded].data, out[b].data) << int(coded);
    }
}

TEST(WaveletSynthesis, StreamingMatchesPlainSynthesisOnRandomCoefficients) {
    // Arbitrary coefficients in every subband, residuals included.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> d(-300, 300);
    SubbandPyramid pyr = fixture::analyse_pyramid(random_image(29, 22, 2, rng), 3, false);
    // Replaces the subbands only, so pyr.low no longer fits them and synthesize_plain has to
    // supply the expected samples.
    for (auto& band : pyr.subbands)
        for (auto& s : band)
            for (auto& v : s.data) v = d(rng);
    for (uint8_t coded = 0; coded <= 3; ++coded) {
        // The constructor refuses a side of 2, as a later test shows. At level 3, where no inverse
        // step is left, this image is still 4 x 3.
        if (at_level(29, coded) <= 2 || at_level(22, coded) <= 2) continue;
        auto plain = fixture::synthesize_plain(pyr, coded, false);
        const VG3Rect full{0, 0, int32_t(plain[0].width) - 1, int32_t(plain[0].height) - 1};
        auto out = synthesize_window(pyr, coded, full, 4);
        for (int b = 0; b < 2; ++b) EXPECT_EQ(plain[b].data, out[b].data) << int(coded);
    }
}

TEST(WaveletSynthesis, AnyWindowEqualsTheCropOfTheFullSynthesis) {
    std::mt19937 rng(5);
    const uint32_t W = 71, H = 53;
    SubbandPyramid pyr = fixture::analyse_pyramid(random_image(W, H, 2, rng), 4, false);
    fixture::split_coarsest_low_band(pyr);
    for (uint8_t coded = 0; coded <= 4; ++coded) {
        const uint32_t w = at_level(W, coded), h = at_level(H, coded);
        if (w <= 2 || h <= 2) continue;
        // The reference uses chunks of 7 and the trials chunks of 1 to 5, so neither window
        // margins nor chunk borders may change a sample.
        auto full = synthesize_window(pyr, coded, VG3Rect{0, 0, int32_t(w) - 1, int32_t(h) - 1}, 7);
        for (int trial = 0; trial < 40; ++trial) {
            std::uniform_int_distribution<int32_t> dx(0, int32_t(w) - 1), dy(0, int32_t(h) - 1);
            int32_t x0 = dx(rng), x1 = dx(rng), y0 = dy(rng), y1 = dy(rng);
            if (x1 < x0) std::swap(x0, x1);
            if (y1 < y0) std::swap(y0, y1);
            const VG3Rect win{x0, y0, x1, y1};
            auto out = synthesize_window(pyr, coded, win, 1 + trial % 5);
            for (int b = 0; b < 2; ++b)
                ASSERT_EQ(crop(full[b], win).data, out[b].data)
                    << "level " << int(coded) << " window " << x0 << "," << y0 << " " << x1 << ","
                    << y1;
        }
    }
}

TEST(WaveletSynthesis, FetchesEachSubbandRowOnce) {
    std::mt19937 rng(1);
    SubbandPyramid pyr = fixture::analyse_pyramid(random_image(40, 40, 1, rng), 2, false);
    bool ok = false;
    WaveletSynthesis syn(2, 40, 40, 1, VG3Rect{0, 0, 39, 39}, 0, 0, false, ok);
    ASSERT_TRUE(ok);
    CoefficientPlane out(40, 40);
    MemorySubbandSource src(pyr);
    int32_t* buf = out.data.data();
    for (int32_t y = 0; y < 40; y += 2) {
        // Twenty calls make two rows each. Subband rows needed by two calls have to be kept in
        // between, since fetching them again would raise the counts above the subband heights.
        int32_t* b = buf + y * 40;
        ASSERT_EQ(VG3_OK, syn.produce_rows(y, y + 1, &b, 40, src));
    }
    // Subbands 0..4 are 10 rows high, 5..6 20 rows, 7..8 20 rows.
    const uint32_t expected[] = {10, 10, 10, 10, 10, 20, 20, 20, 20};
    for (int s = 0; s < 9; ++s) EXPECT_EQ(expected[s], src.requests()[s]) << s;
}

// Column 5 is odd and is rebuilt from even columns 4 and 6; column 4 in turn needs the high
// samples at 3 and 5, so the finest level starts at 3. The low samples begin at column 4, which is
// column 4 / 2 = 2 of the next level.
TEST(WaveletSynthesis, WindowStartingAtAnOddColumnUsesMarginsAtEachLevel) {
    bool ok = false;
    WaveletSynthesis syn(2, 40, 40, 1, VG3Rect{5, 0, 9, 3}, 0, 0, false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(3, syn.level(0)->start());
    EXPECT_EQ(2, syn.level(1)->x0());
}

TEST(WaveletSynthesis, RefusesBadArguments) {
    struct Case { uint8_t levels; uint32_t h, w; uint16_t bands; VG3Rect win; int32_t mode; };
    // Each row breaks one rule of an otherwise valid setup: a side of 2, no bands, a corner
    // outside the image, corners in reverse, mode 1 or 64 levels.
    const Case cases[] = {
        {1, 2, 10, 1, {0, 0, 1, 1}, 0},   {1, 10, 2, 1, {0, 0, 1, 1}, 0},
        {1, 10, 10, 0, {0, 0, 1, 1}, 0},  {1, 10, 10, 1, {-1, 0, 1, 1}, 0},
        {1, 10, 10, 1, {0, -1, 1, 1}, 0}, {1, 10, 10, 1, {0, 0, 10, 1}, 0},
        {1, 10, 10, 1, {0, 0, 1, 10}, 0}, {1, 10, 10, 1, {3, 0, 2, 1}, 0},
        {1, 10, 10, 1, {0, 3, 1, 2}, 0},  {1, 10, 10, 1, {0, 0, 1, 1}, 1},
        {64, 10, 10, 1, {0, 0, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        bool ok = true;
        WaveletSynthesis syn(c.levels, c.h, c.w, c.bands, c.win, 0, c.mode, false, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(VG3_INVALID_ARGUMENT, syn.construction_status());
    }
    bool ok = false;
    WaveletSynthesis syn(1, 10, 10, 1, VG3Rect{0, 0, 9, 9}, 0, 0, false, ok);
    ASSERT_TRUE(ok);
    std::mt19937 rng(1);
    SubbandPyramid pyr = fixture::analyse_pyramid(random_image(10, 10, 1, rng), 1, false);
    MemorySubbandSource src(pyr);
    std::vector<int32_t> buf(100);
    int32_t* b = buf.data();
    // Row 10 is one past the last row. A refused call must leave the object usable, as the later
    // request for rows 0..5 shows.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, syn.produce_rows(0, 10, &b, 10, src));
    EXPECT_EQ(VG3_INVALID_ARGUMENT, syn.produce_rows(3, 2, &b, 10, src));
    ASSERT_EQ(VG3_OK, syn.produce_rows(0, 5, &b, 10, src));
    // Rows that are gone cannot be asked for again.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, syn.produce_rows(1, 1, &b, 10, src));
}

TEST(WaveletSynthesis, OversizedLinesAreRefusedBeforeAllocation) {
    bool ok = true;
    // The window is valid, as 0x3FFFFFFF is the last column, so the refusal concerns size alone: a
    // line of 2^30 columns in 60000 bands is about 64 million million samples, a product that does
    // not fit in 32 bits.
    WaveletSynthesis syn(1, 100, 0x40000000u, 60000, VG3Rect{0, 0, 0x3FFFFFFF, 1}, 0, 0, false, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(VG3_OUT_OF_MEMORY, syn.construction_status());
}
