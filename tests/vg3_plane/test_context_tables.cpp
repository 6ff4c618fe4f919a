/*
 * Checks precomputed context tables against the coding rules, which are held here as rows. Each of
 * the 256 flag patterns is reduced to neighbour counts, or to signed contributions for the sign
 * table; the rows are then searched and the context found must equal the table entry at that
 * index. The subband test compares only which table is chosen, so it leans on the first test for
 * the contents.
 */
#include "vg3_contextTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Quillmark {
namespace {

// The coding standard's significance rule as printed (rows, not a formula):
// ANY matches anything, GE(n) means n or more.
constexpr int ANY = -1;
// Neighbour counts stay at 4 or below, so values from 100 up are free to mark a minimum: GE(2) is
// stored as 102 and matches 2, 3 and 4.
constexpr int GE(int n) { return 100 + n; }

bool cell(int rule, int value) {
    if (rule == ANY) return true;
    if (rule >= 100) return value >= rule - 100;
    return value == rule;
}

struct ZcRow {
    int ctx;
    int ll_h, ll_v, ll_d;  // low-pass-in-x bands
    int hl_h, hl_v, hl_d;  // high in x, low in y
    int hh_hv, hh_d;       // high in both
};

// Within a band the rows neither overlap nor leave gaps. With h = 1, v = 0, d = 3 the three column
// groups give contexts 6, 3 and 8.
const ZcRow kZeroCodingRows[] = {
    {8, 2, ANY, ANY, ANY, 2, ANY, ANY, GE(3)},
    {7, 1, GE(1), ANY, GE(1), 1, ANY, GE(1), 2},
    {6, 1, 0, GE(1), 0, 1, GE(1), 0, 2},
    {5, 1, 0, 0, 0, 1, 0, GE(2), 1},
    {4, 0, 2, ANY, 2, 0, ANY, 1, 1},
    {3, 0, 1, ANY, 1, 0, ANY, 0, 1},
    {2, 0, 0, GE(2), 0, 0, GE(2), GE(2), 0},
    {1, 0, 0, 1, 0, 0, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
};

int popcount(uint32_t v) {
    int n = 0;
    for (; v; v >>= 1) n += int(v & 1);
    return n;
}

TEST(ContextTables, ZeroCodingMatchesPrintedRowsForEveryFlagPattern) {
    for (uint32_t f = 0; f < 256; ++f) {
        const int h = popcount(f & (FLAG_E_SIG | FLAG_W_SIG));
        const int v = popcount(f & (FLAG_N_SIG | FLAG_S_SIG));
        const int d = popcount(f & (FLAG_NE_SIG | FLAG_NW_SIG | FLAG_SE_SIG | FLAG_SW_SIG));
        std::vector<int> ll, hl, hh;
        for (const ZcRow& r : kZeroCodingRows) {
            if (cell(r.ll_h, h) && cell(r.ll_v, v) && cell(r.ll_d, d)) ll.push_back(r.ctx);
            if (cell(r.hl_h, h) && cell(r.hl_v, v) && cell(r.hl_d, d)) hl.push_back(r.ctx);
            if (cell(r.hh_hv, h + v) && cell(r.hh_d, d)) hh.push_back(r.ctx);
        }
        // Exactly one match proves the rows themselves sound and makes the [0] below valid.
        ASSERT_EQ(ll.size(), 1u);
        ASSERT_EQ(hl.size(), 1u);
        ASSERT_EQ(hh.size(), 1u);
        EXPECT_EQ(ZC_HORIZONTAL_TABLE[f], ll[0]) << f;
        EXPECT_EQ(ZC_VERTICAL_TABLE[f], hl[0]) << f;
        EXPECT_EQ(ZC_DIAGONAL_TABLE[f], hh[0]) << f;
        EXPECT_EQ(REFINEMENT_TABLE[f], f == 0 ? 14 : 15) << f;
    }
}

TEST(ContextTables, SubbandSelectsItsTable) {
    // After subband 0 the choice repeats every four: (11 - 1) % 4 is 2, horizontal like subband 3.
    const struct {
        uint8_t subband;
        const uint8_t* table;
    } cases[] = {
        {0, ZC_HORIZONTAL_TABLE.data()}, {1, ZC_HORIZONTAL_TABLE.data()}, {2, ZC_VERTICAL_TABLE.data()},
        {3, ZC_HORIZONTAL_TABLE.data()}, {4, ZC_DIAGONAL_TABLE.data()},   {6, ZC_VERTICAL_TABLE.data()},
        {11, ZC_HORIZONTAL_TABLE.data()}, {12, ZC_DIAGONAL_TABLE.data()},
    };
    // Pointers are compared, so a copy with equal contents would fail.
    for (const auto& c : cases) EXPECT_EQ(zero_coding_table(c.subband), c.table) << int(c.subband);
}

// Sign rule as printed: contributions of a neighbour pair, then the
// (H, V) -> (context, prediction) table.
struct SignRow {
    int h, v, ctx, prediction;
};
// Negating both h and v keeps the context and flips the prediction, except at (0, 0).
const SignRow kSignRows[] = {
    {1, 1, 13, 0}, {1, 0, 12, 0},  {1, -1, 11, 0},  {0, 1, 10, 0}, {0, 0, 9, 0},
    {0, -1, 10, 1}, {-1, 1, 11, 1}, {-1, 0, 12, 1}, {-1, -1, 13, 1},
};

int contribution(int a, int b) {
    // ++ and +0 give +1, -- and -0 give -1, +- and 00 give 0.
    const int s = a + b;
    return s > 0 ? 1 : (s < 0 ? -1 : 0);
}

TEST(ContextTables, SignMatchesPrintedRowsForEveryNeighbourPattern) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t f = i << SIGN_INDEX_SHIFT;
        // A sign flag counts only when its neighbour is significant; otherwise the rate is 0.
        auto rate = [f](uint32_t sig, uint32_t pos) { return !(f & sig) ? 0 : ((f & pos) ? 1 : -1); };
        const int h = contribution(rate(FLAG_E_SIG, FLAG_E_POS), rate(FLAG_W_SIG, FLAG_W_POS));
        const int v = contribution(rate(FLAG_N_SIG, FLAG_N_POS), rate(FLAG_S_SIG, FLAG_S_POS));
        for (const SignRow& r : kSignRows) {
            if (r.h == h && r.v == v) {
                // The low seven bits hold the context, apart from the prediction bit.
                EXPECT_EQ(SIGN_TABLE[i] & 0x7F, r.ctx) << i;
                EXPECT_EQ((SIGN_TABLE[i] & SIGN_PREDICTION_BIT) != 0, r.prediction == 1) << i;
            }
        }
    }
}

} // namespace
} // namespace Quillmark
