/*
 * Checks how quantised integers become float samples, how the dither table is taken off them, and
 * the table's own entries. Inputs are integer bit patterns laid in float storage, which the
 * dequantiser overwrites in place with real values. Expected results come from Dequantizer::value
 * plus an explicit table lookup, so the array, buffer and fused routes are held to that one scalar
 * formula. Nearly all comparisons are exact, so a change in the order of float operations can fail
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "qm_exception.h"
#include "vg2_dequantizer.h"
#include "vg2_ditherTable.h"

namespace Quillmark {
namespace {

// Integers as the decode leaves them: their bits in float samples.
std::vector<float> as_samples(const std::vector<int32_t>& q) {
    // The bits are copied, not converted: an integer 1 must not arrive as 1.0f.
    std::vector<float> s(q.size());
    std::memcpy(s.data(), q.data(), q.size() * sizeof(float));
    return s;
}

TEST(Dequantizer, ReconstructionValuesOfTheFormat) {
    struct Case {
        int32_t q;
        float step;
        float expected;
    };
    // The expected magnitude is (|q| + 0.06) * step with the sign of q, and zero stays zero: 1 at
    // step 2 gives 1.06 * 2 = 2.12. The 45 and 46 cases sit on either side of the table's last
    // entry.
    const Case cases[] = {
        {1, 2.0f, 2.12f}, {-1, 2.0f, -2.12f}, {46, 1.0f, 46.06f}, {0, 3.5f, 0.0f},
        {45, 1.0f, 45.06f}, {-46, 1.0f, -46.06f}, {32768, 0.25f, 8192.015f}, {-32768, 0.25f, -8192.015f},
    };
    for (const Case& c : cases) EXPECT_EQ(Dequantizer::value(c.q, c.step), c.expected) << c.q;

    float table[DEQUANTIZER_TABLE_SIZE];
    Dequantizer::fill_table(0.37f, table);
    // The table is indexed by q + 45, so -45 is entry 0 and 45 is entry 90.
    for (int32_t q = -45; q <= 45; ++q) EXPECT_EQ(table[q + 45], Dequantizer::value(q, 0.37f)) << q;
}

TEST(Dequantizer, StepZeroGivesZerosWithoutDither) {
    std::vector<float> s = as_samples({5, -7, 0, 100000});
    Dequantizer(true, 0.0f, 3, 4).dequantize_samples(s.data(), 2, 2, 2, 10, 20);
    EXPECT_EQ(s, std::vector<float>(4, 0.0f));
}

TEST(Dequantizer, DitherSubtractsTheTableAtThePhasedPosition) {
    // Phases are unsigned bytes: 200 is the entry's -56; positions wrap at 128.
    const int w = 5, h = 3, stride = 7;
    // The first sample reads column (126 + 200) % 128 = 70, the same as 126 - 56, and row 60 + 1 =
    // 61.
    const int32_t x = 126, y = 60;
    const uint8_t px = 200, py = 1;
    const float step = 1.5f;
    std::vector<int32_t> q(size_t(stride) * h, 0);
    for (int i = 0; i < int(q.size()); ++i) q[size_t(i)] = i % 5 - 2;
    std::vector<float> s = as_samples(q);
    Dequantizer(true, step, px, py).dequantize_samples(s.data(), w, h, stride, x, y);
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < stride; ++k) {
            const size_t i = size_t(r) * stride + size_t(k);
            if (k >= w) {  // beyond the width: untouched
                // Compared as bytes because small negative integers are NaN patterns as floats,
                // and a NaN never equals itself.
                EXPECT_EQ(std::memcmp(&s[i], &q[i], 4), 0);
                continue;
            }
            const float d = DITHER_TABLE[(y + py + r) % 128][(x + px + k) % 128];
            EXPECT_EQ(s[i], Dequantizer::value(q[i], step) + -step * d) << r << " " << k;
        }
}

TEST(Dequantizer, ArrayInPlaceAndOneBandForDth) {
    std::vector<int32_t> q = {3, -50, 0, 46};
    int32_t* buffer = Array2D<int32_t>::allocate_samples(4);
    std::memcpy(buffer, q.data(), 16);
    Array2D<int32_t> ints(&buffer, 2, 2, 1, 2, true);
    Array2D<float> floats = ints.move_to_float();
    Dequantizer(true, 2.0f, 5, 6).dequantize(floats, 40, 80);
    // Sample 3 lies at row 1, column 1, so it takes table row 87 and column 46. The expected
    // values use q, since the buffer itself has been overwritten.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(floats.band(0)[i], Dequantizer::value(q[size_t(i)], 2.0f) +
                                         -2.0f * DITHER_TABLE[(80 + 6 + i / 2) % 128][(40 + 5 + i % 2) % 128]);

    Array2D<float> two(nullptr, 2, 2, 2, 2, false);
    const uint8_t phases[2] = {0, 0};
    try {
        dth(two, 1.0f, phases, -1, 0, 0);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.message(), "[4][2019]Error 1 in dth.");
    }

    // Two bands: both dequantised; the dither, which only band 0 may take,
    // is refused by dth instead of being added to every band.
    for (bool dither : {false, true}) {
        Array2D<float> pair(nullptr, 2, 1, 2, 2, false);
        pair.allocate_bands();
        std::memcpy(pair.band(0), q.data(), 8);
        std::memcpy(pair.band(1), q.data() + 2, 8);
        try {
            Dequantizer(dither, 2.0f, 5, 6).dequantize(pair, 0, 0);
            // Reached only when nothing was thrown, which must be the round without dither.
            EXPECT_FALSE(dither);
        } catch (const Exception& e) {
            EXPECT_TRUE(dither);
            EXPECT_STREQ(e.message(), "[4][2019]Error 1 in dth.");
        }
        // Checked in both rounds: even after the refusal, both bands hold plain dequantised values
        // with no dither added.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(pair.band(0)[i], Dequantizer::value(q[size_t(i)], 2.0f));
            EXPECT_EQ(pair.band(1)[i], Dequantizer::value(q[size_t(i) + 2], 2.0f));
        }
    }
}

TEST(Dth, SignAndPhasesDecideWhatIsAdded) {
    const uint8_t phases[2] = {0, 0};
    std::vector<float> s(4, 1.0f);
    // Null phases or a sign of 0 must leave the samples as they were.
    dth(s.data(), 2, 2, 2, 2.0f, nullptr, -1, 0, 0);
    dth(s.data(), 2, 2, 2, 2.0f, phases, 0, 0, 0);
    EXPECT_EQ(s, std::vector<float>(4, 1.0f));
    dth(s.data(), 2, 2, 2, 2.0f, phases, 1, 0, 0);
    EXPECT_EQ(s[0], 1.0f + 2.0f * DITHER_TABLE[0][0]);
    EXPECT_EQ(s[3], 1.0f + 2.0f * DITHER_TABLE[1][1]);
    dth(s.data(), 2, 2, 2, 2.0f, phases, -1, 0, 0);
    // Adding and then subtracting the same amount can round, so this is not an exact comparison.
    EXPECT_NEAR(s[0], 1.0f, 1e-6);
}

TEST(Dequantizer, TableAndFusedDitherMatchThePlainForm) {
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 20), stride = w + int(rng() % 3);
        std::vector<int32_t> q(size_t(stride) * size_t(h));
        for (int32_t& v : q) {
            const uint32_t k = rng() % 8;
            // Half the values fall in the table's range of -45 to 45, three eighths in -32768 to
            // 32768, and the rest are arbitrary 32-bit patterns.
            v = k < 4 ? int32_t(rng() % 91) - 45 : k < 7 ? int32_t(rng() % 65537) - 32768 : int32_t(rng());
        }
        // Every tenth round uses step zero; the others range from 1/2048 to 1000.
        const float step = round % 10 == 0 ? 0.0f : std::ldexp(float(rng() % 1000 + 1), -int(rng() % 12));
        const Dequantizer dq(rng() % 2 == 0, step, uint8_t(rng()), uint8_t(rng()));
        const int32_t x = int32_t(rng() % 100000), y = int32_t(rng() % 100000);
        // The output rows of c are five samples wider than the image and filled with 7, so a write
        // past the width shows.
        std::vector<float> a = as_samples(q), b = a, c(size_t(w + 5) * size_t(h), 7.0f);
        dq.dequantize_samples(a.data(), w, h, stride, x, y);
        dq.dequantize_samples_plain(b.data(), w, h, stride, x, y);
        // A byte comparison also tells -0 from 0 and covers the padding between width and stride.
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0) << round;
        dq.dequantize_into(q.data(), w, h, stride, c.data(), w + 5, x, y);
        for (int r = 0; r < h; ++r) {
            ASSERT_EQ(std::memcmp(c.data() + size_t(r) * size_t(w + 5), b.data() + size_t(r) * size_t(stride),
                                  size_t(w) * 4), 0) << round;
            for (int k = w; k < w + 5; ++k) ASSERT_EQ(c[size_t(r) * size_t(w + 5) + size_t(k)], 7.0f);
        }
    }
}

TEST(DitherTable, KnownEntriesExtremesAndSpread) {
    const float rows[3][8] = {
        {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.1429f, 0.096097f, -0.065617f},
        {0.178876f, 0.144467f, 0.039238f, -0.200255f, 0.164084f, 0.123598f, 0.204186f, 0.006071f},
        {0.035851f, 0.037129f, -0.017784f, -0.189573f, -0.131908f, 0.249304f, 0.02861f, 0.18189f},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(DITHER_TABLE[r][c], rows[r][c]) << r << " " << c;

    float lo = 1, hi = -1;
    double sum = 0, squares = 0;
    int bins[16] = {};
    for (int r = 0; r < DITHER_TABLE_SIZE; ++r)
        for (int c = 0; c < DITHER_TABLE_SIZE; ++c) {
            const float v = DITHER_TABLE[r][c];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            squares += double(v) * v;
            // Sixteen bins of width 1/32 cover -0.25 to 0.25: 0.038652 gives 9.24 and lands in bin
            // 9. The clamp keeps a value of exactly 0.25 inside the array.
            ++bins[std::min(15, int((v + 0.25) * 32))];
        }
    EXPECT_EQ(double(lo), -0.2499379962682724);
    EXPECT_EQ(double(hi), 0.2499929964542389);
    const double n = DITHER_TABLE_SIZE * DITHER_TABLE_SIZE;
    const double mean = sum / n, variance = squares / n - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.005);
    // A uniform spread of width 0.5 has variance 0.25 / 12 = 1/48.
    EXPECT_NEAR(variance * 48, 1.0, 0.03);  // uniform over a width of 0.5
    // 128 * 128 entries over 16 bins average 1024, with about a tenth allowed either way.
    for (int b : bins) EXPECT_NEAR(b, 1024, 102);
}

}  // namespace
}  // namespace Quillmark
