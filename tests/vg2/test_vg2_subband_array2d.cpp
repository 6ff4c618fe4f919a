/*
 * Exercises a two-dimensional array that holds one sample buffer per band, each with a flag saying
 * whether the array frees it. Buffers change hands by moving the pointer together with its flag,
 * which leaves the source slot null so that one array alone frees the memory. The tests follow
 * that hand-over through constructors, set_band, insert and move_to_float, then check the two
 * iteration orders. The last ones cover the size limit and the reuse of freed buffers through a
 * pool that charges a shared budget.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qm_blockPool.h"
#include "qm_exception.h"
#include "vg2_array2D.h"

using namespace Quillmark;

namespace {

using FloatArray = Array2D<float>;
using IntArray = Array2D<int32_t>;

// Only Exception and types derived from it are turned into text; others leave the helper and fail
// the test.
template <typename F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return "(no exception)";
}

// An owned array whose sample at (x, y) of band b is 1000 b + 100 y + x.
FloatArray numbered(int32_t w, int32_t h, int32_t bands, int32_t stride = 0) {
    // Row 1, column 2 of band 1 holds 1102, so a sample's value tells where it came from. With a
    // stride above the width, the padding at the end of each row is not written here.
    FloatArray a(nullptr, w, h, bands, stride, false);
    a.allocate_bands();
    for (int32_t b = 0; b < bands; ++b)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                a.band(b)[y * a.row_stride() + x] = float(1000 * b + 100 * y + x);
    return a;
}

TEST(Array2D, ConstructorsTakeBandsWithTheirOwnsFlags) {
    // Six samples match the 3 x 2 geometry below. The final true hands both buffers to the array,
    // so the test does not free them.
    float* bands[2] = {FloatArray::allocate_samples(6), FloatArray::allocate_samples(6)};
    FloatArray a(bands, 3, 2, 2, 0, true);
    EXPECT_EQ(a.row_stride(), 3);  // stride 0 means the width
    EXPECT_TRUE(a.owns_band(0) && a.owns_band(1));

    // This constructor takes band 1 out of a instead of copying it. The band becomes number 0 of
    // the new array, and its old slot ends up null and not owned.
    FloatArray one(a, 1);
    EXPECT_EQ(one.band_count(), 1);
    EXPECT_EQ(one.width(), 3);
    EXPECT_EQ(one.height(), 2);
    EXPECT_EQ(one.band(0), bands[1]);
    EXPECT_TRUE(one.owns_band(0));
    EXPECT_EQ(a.band(1), nullptr);
    EXPECT_FALSE(a.owns_band(1));
    EXPECT_EQ(error_text([&] { FloatArray bad(a, 2); }), "[4][2320]Error 1 in Array2D ctor 3.");
    EXPECT_EQ(error_text([&] { FloatArray bad(a, -1); }), "[4][2320]Error 1 in Array2D ctor 3.");

    FloatArray moved(std::move(a));
    EXPECT_EQ(moved.band(0), bands[0]);
    EXPECT_TRUE(moved.owns_band(0));
    // The moved-from array can still be queried: it reports no bands, and band 0 reads as null.
    EXPECT_EQ(a.band(0), nullptr);
    EXPECT_EQ(a.band_count(), 0);

    // Borrowed buffers are not freed (LeakSanitizer / ASan would tell).
    float borrowed[4] = {1, 2, 3, 4};
    float* b1[1] = {borrowed};
    { FloatArray view(b1, 2, 2, 1, 2, false); }
    EXPECT_EQ(borrowed[3], 4.0f);
}

TEST(Array2D, SetBandChecksGeometryAndMovesOwnership) {
    FloatArray target(nullptr, 4, 3, 2, 5, false);
    EXPECT_EQ(target.band(0), nullptr);
    FloatArray src(nullptr, 4, 3, 1, 5, false);
    src.allocate_bands();
    float* buffer = src.band(0);
    // The source must have exactly one band and the same width, height and stride as the target.
    // The pointer moves without a copy, which is why the target's band equals the address saved
    // above.
    target.set_band(src, 1);
    EXPECT_EQ(target.band(1), buffer);
    EXPECT_TRUE(target.owns_band(1));
    EXPECT_EQ(src.band(0), nullptr);
    EXPECT_FALSE(src.owns_band(0));

    const std::string text = "[4][2321]Error 1 in Array2D<T>::set_band().";
    struct Case {
        // Each row breaks a single condition: an index too high, a negative index, two bands, then
        // the width, the height and the stride.
        int32_t w, h, bands, stride, index;
    } cases[] = {{4, 3, 1, 5, 2}, {4, 3, 1, 5, -1}, {4, 3, 2, 5, 0},
                 {3, 3, 1, 5, 0}, {4, 2, 1, 5, 0},  {4, 3, 1, 4, 0}};
    for (const Case& c : cases) {
        FloatArray a(nullptr, c.w, c.h, c.bands, c.stride, false);
        EXPECT_EQ(error_text([&] { target.set_band(a, c.index); }), text)
            << c.w << "x" << c.h << " bands " << c.bands << " stride " << c.stride;
    }
}

TEST(Array2D, InsertCopiesAtTheCornerAndFreesTheSource) {
    FloatArray dest(nullptr, 6, 5, 2, 8, false);
    dest.allocate_bands();
    dest.fill(-1.0f);
    // The patch has a stride of 4 and the destination 8, so rows must be copied separately. At (2,
    // 3) it covers columns 2 to 4 and rows 3 to 4, ending on the last row.
    FloatArray patch = numbered(3, 2, 2, 4);
    patch.insert(dest, 2, 3);
    EXPECT_EQ(patch.band(0), nullptr);
    for (int32_t b = 0; b < 2; ++b)
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 3;
                const float want = inside ? float(1000 * b + 100 * (y - 3) + (x - 2)) : -1.0f;
                EXPECT_EQ(dest.band(b)[y * 8 + x], want) << b << " " << x << " " << y;
            }

    struct Case {
        int32_t x, y, bands;
        const char* text;
    } cases[] = {
        {4, 3, 2, "[4][2326]Error 1 in Array2D::insert()."},  // one column too far right
        {2, 4, 2, "[4][2326]Error 1 in Array2D::insert()."},  // one row too low
        {-1, 0, 2, "[4][2326]Error 1 in Array2D::insert()."},
        {0, 0, 1, "[4][2327]Error 2 in Array2D::insert()."},
    };
    // A 3 x 2 patch at x = 4 would need 7 columns of 6, and at y = 4 it would need 6 rows of 5.
    // The last case fits but has one band against two.
    for (const Case& c : cases) {
        FloatArray p = numbered(3, 2, c.bands);
        EXPECT_EQ(error_text([&] { p.insert(dest, c.x, c.y); }), c.text) << c.x << "," << c.y;
    }
}

TEST(Array2D, MoveToFloatKeepsEveryBit) {
    const int32_t values[] = {0, 1, -1, 0x3F800000, int32_t(0xC0490FDB), 0x7FC00000, 45};
    int32_t* bands[1] = {IntArray::allocate_samples(8)};
    for (int32_t k = 0; k < 7; ++k) bands[0][k] = values[k];
    IntArray ints(bands, 7, 1, 1, 8, true);
    FloatArray floats = ints.move_to_float();
    EXPECT_EQ(ints.band_count(), 0);
    EXPECT_EQ(ints.band(0), nullptr);
    ASSERT_EQ(floats.width(), 7);
    EXPECT_EQ(floats.row_stride(), 8);
    EXPECT_TRUE(floats.owns_band(0));
    for (int32_t k = 0; k < 7; ++k) {
        int32_t bits;
        // Bits are compared instead of floats because one of the patterns is a NaN, which is
        // unequal even to itself. The integers are reinterpreted, not converted: 0x3F800000 reads
        // as 1.0f.
        std::memcpy(&bits, floats.band(0) + k, sizeof bits);
        EXPECT_EQ(bits, values[k]);
    }
    EXPECT_EQ(floats.band(0)[3], 1.0f);
    // The float array frees what the integer array allocated.
}

TEST(Array2D, BsqVisitsBandsInTurnFromTheStartPosition) {
    FloatArray a = numbered(3, 2, 2, 5);
    std::vector<float> seen;
    // The stride of 5 leaves two padding samples per row, which the iterator must skip.
    for (FloatArray::BSQIterator it(a); !it.at_end(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<float>{0, 1, 2, 100, 101, 102, 1000, 1001, 1002, 1100, 1101,
                                        1102}));

    seen.clear();
    FloatArray::BSQIterator it(a);
    // With a width of 3, 4 splits into one row and one column. The same start applies in every
    // band, so band 1 begins at 1101, but the column offset affects only the first row visited.
    it += 4;  // row 1, column 1
    for (; !it.at_end(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<float>{101, 102, 1101, 1102}));

    seen.clear();
    FloatArray::BSQIterator late(a);
    late += 2;  // the later rows start at column 0
    for (; !late.at_end(); ++late) seen.push_back(*late);
    EXPECT_EQ(seen, (std::vector<float>{2, 100, 101, 102, 1002, 1100, 1101, 1102}));

    FloatArray::BSQIterator moved(a);
    ++moved;
    // A start position can be set only before the first increment; afterwards += throws.
    EXPECT_EQ(error_text([&] { moved += 1; }), "[4][2328]Error 1 in Array2D::BSQIterator.operator+=");
    FloatArray::BSQIterator past(a);
    // A band has 3 * 2 = 6 samples, so this start lies past the last row and nothing is visited.
    past += 6;
    EXPECT_TRUE(past.at_end());

    FloatArray empty(nullptr, 3, 2, 1, 0, false);
    // The braces matter: with parentheses the statement would declare a variable named empty
    // instead of building an iterator.
    EXPECT_THROW(FloatArray::BSQIterator{empty}, NullPointerException);
}

TEST(Array2D, BipVisitsOnePositionInEveryBand) {
    FloatArray a = numbered(2, 2, 3, 4);
    std::vector<float> seen;
    std::vector<int32_t> bands;
    // The band changes fastest, then the column, then the row, and band() tells which band the
    // current sample belongs to.
    for (FloatArray::BIPIterator it(a); !it.at_end(); ++it) {
        seen.push_back(*it);
        bands.push_back(it.band());
    }
    EXPECT_EQ(seen, (std::vector<float>{0, 1000, 2000, 1, 1001, 2001, 100, 1100, 2100, 101, 1101,
                                        2101}));
    EXPECT_EQ(bands, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST(Array2D, SizesAboveTheLimitAreRefusedBeforeAllocating) {
    const std::string text = "[4][2095]Memory allocation error.";
    // Width times height times 3 bands times 4 bytes is about 5.5e19, more than 64 bits can hold,
    // so an unchecked product would wrap.
    FloatArray huge(nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 3, 0, false);
    EXPECT_EQ(error_text([&] { huge.allocate_bands(); }), text);
    EXPECT_EQ(huge.band(0), nullptr);
    FloatArray many(nullptr, 1 << 14, 1 << 14, 2, 0, false);  // 2 GiB over both bands
    EXPECT_EQ(error_text([&] { many.allocate_bands(); }), text);
    EXPECT_EQ(error_text([] { FloatArray::allocate_samples(-1); }), text);
    // A sample takes 4 bytes, so this count is the first one over the limit.
    EXPECT_EQ(error_text([] { FloatArray::allocate_samples(ARRAY2D_MAX_BYTES / 4 + 1); }), text);
}

// On a budget with a pool, a freed band buffer serves the next array of
// about its size (zeroed again when asked), counted at the kept size until
// it goes back to the allocator.
TEST(Array2D, BuffersOnAPooledBudgetServeTheNextArray) {
    // The budget is declared first and so destroyed last, after the pool and the arrays that refer
    // to it.
    MemoryBudget budget;
    BlockPool pool(budget);
    const uint64_t band_bytes = 256 * 128 * sizeof(float);
    FloatArray first(nullptr, 256, 128, 2, 0, false);
    first.set_memory_budget(&budget);
    first.allocate_bands(false);
    const float* kept[2] = {first.band(0), first.band(1)};
    // Both buffers are marked because either may be reused; without zeroing, the 3 would show up
    // again in the shorter array.
    first.band(0)[5] = 3.0f;
    first.band(1)[5] = 3.0f;
    first.release_bands();
    EXPECT_EQ(2u, pool.blocks());
    EXPECT_EQ(2 * band_bytes, budget.used());

    FloatArray shorter(nullptr, 256, 120, 1, 0, false);
    shorter.set_memory_budget(&budget);
    shorter.allocate_bands(true);
    EXPECT_TRUE(shorter.band(0) == kept[0] || shorter.band(0) == kept[1]);
    EXPECT_EQ(0.0f, shorter.band(0)[5]);
    // The shorter array needs 122880 bytes but sits in a block of 131072 and is charged for all of
    // it, so the total does not change.
    EXPECT_EQ(2 * band_bytes, budget.used());
    // Clearing frees the one idle block; the other is still held by the shorter array and stays
    // charged.
    pool.clear();
    EXPECT_EQ(band_bytes, budget.used());
    // Too small to keep: straight back.
    FloatArray small(nullptr, 16, 16, 1, 0, false);
    small.set_memory_budget(&budget);
    small.allocate_bands();
    small.release_bands();
    EXPECT_EQ(0u, pool.blocks());
    // The released block goes to the pool and still counts, so the budget reaches 0 only after the
    // clear.
    shorter.release_bands();
    pool.clear();
    EXPECT_EQ(0u, budget.used());
}

}  // namespace
