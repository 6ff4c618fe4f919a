// The CMYK colour table and its three routines.
#include <gtest/gtest.h>

#include <algorithm>

#include "qm_cmykLabTable.h"
#include "qm_colorFormulas.h"

using namespace Quillmark;

namespace {

// Pins the CMYK colour path to fixed numbers, first as stored data and then as results. The
// earlier tests read the curves and the 7 x 7 x 7 x 7 grid through this shared reference, which no
// test writes to. The later ones call cmyk_to_lab, feed its result into lab_to_rgb, and try
// nearest_curve_entry alone against output_curve.
const CmykLabTable& table = cmyk_lab_table;

// Flattens coordinates of 0..6 with k running fastest: the strides are 343, 49, 7 and 1, so
// node(1, 1, 1, 1) is 400. Nothing is checked here, and a coordinate of 7 would carry into the
// next axis.
int node(int c, int m, int y, int k) { return ((c * 7 + m) * 7 + y) * 7 + k; }

// Components are in byte encoding, with a and b neutral at 128, not in signed CIE units.
struct Lab {
    int L, a, b;
};

Lab to_lab(int c, int m, int y, int k)
{
    Lab r{};
    cmyk_to_lab(c, m, y, k, r.L, r.a, r.b);
    return r;
}

}  // namespace

TEST(CmykLabTable, InputCurvesRunMonotoneFromZeroToFull)
{
    EXPECT_EQ(table.count, 6);
    for (int ink = 0; ink < 4; ++ink) {
        EXPECT_EQ(table.input_curves[0][ink], 0) << ink;
        EXPECT_EQ(table.input_curves[255][ink], 65535) << ink;
        for (int i = 0; i < 255; ++i)
            ASSERT_LE(table.input_curves[i][ink], table.input_curves[i + 1][ink]) << ink << " " << i;
    }
    // Inks 1 to 3 share one curve and ink 0 has its own, so the spot values below need only
    // columns 0 and 1.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table.input_curves[i][1], table.input_curves[i][2]) << i;
        EXPECT_EQ(table.input_curves[i][1], table.input_curves[i][3]) << i;
    }
    // The curves are not straight lines: an even spread would put 128 * 257 = 32896 here.
    EXPECT_EQ(table.input_curves[128][0], 27616);
    EXPECT_EQ(table.input_curves[128][1], 25248);
    EXPECT_EQ(table.input_curves[1][0], 194);
    EXPECT_EQ(table.input_curves[1][1], 170);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table.output_curve[i], 257 * i);
}

TEST(CmykLabTable, GridHoldsWholeEightBitStepsWithinItsRanges)
{
    // The starting values lie outside 0..65535, so the first node replaces all of them.
    int low[3] = {65536, 65536, 65536}, high[3] = {-1, -1, -1};
    for (const auto& n : table.grid) {
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(n[i] % 256, 0);
            low[i] = std::min<int>(low[i], n[i]);
            high[i] = std::max<int>(high[i], n[i]);
        }
    }
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(high[0], 65280);
    EXPECT_EQ(low[1], 12544);
    EXPECT_EQ(high[1], 54016);
    EXPECT_EQ(low[2], 19456);
    EXPECT_EQ(high[2], 58368);
}

TEST(CmykLabTable, NodeSixRepeatsNodeFiveOnEveryAxis)
{
    for (int c = 0; c < 7; ++c)
        for (int m = 0; m < 7; ++m)
            for (int y = 0; y < 7; ++y)
                for (int k = 0; k < 7; ++k) {
                    // Clamping each coordinate to 5 names the node that must match: (6, 2, 0, 6)
                    // must equal (5, 2, 0, 5). A read one step past node 5 therefore yields the
                    // same colour.
                    const int want = node(std::min(c, 5), std::min(m, 5), std::min(y, 5), std::min(k, 5));
                    for (int i = 0; i < 3; ++i) {
                        ASSERT_EQ(table.grid[node(c, m, y, k)][i], table.grid[want][i])
                            << c << m << y << k;
                    }
                }
}

TEST(CmykLabTable, TellingNodes)
{
    struct Case {
        int c, m, y, k;
        int L, a, b;
    };
    // Values are bytes times 256, so neutral a and b are 128 * 256 = 32768. White's L of 65280 is
    // nearer to output_curve[254] = 65278 than to 65535, in line with the 254 expected in
    // ReferenceColours.
    const Case cases[] = {
        {0, 0, 0, 0, 65280, 32768, 32768}, {0, 0, 0, 5, 0, 32768, 32768},
        {5, 0, 0, 0, 40704, 24832, 20480}, {0, 5, 0, 0, 31232, 54016, 32000},
        {0, 0, 5, 0, 61440, 29184, 58368}, {5, 5, 5, 5, 0, 32768, 32768},
        {1, 1, 1, 1, 38912, 33792, 34304},
    };
    for (const Case& t : cases) {
        const auto& n = table.grid[node(t.c, t.m, t.y, t.k)];
        EXPECT_EQ(n[0], t.L) << t.c << t.m << t.y << t.k;
        EXPECT_EQ(n[1], t.a) << t.c << t.m << t.y << t.k;
        EXPECT_EQ(n[2], t.b) << t.c << t.m << t.y << t.k;
    }
}

// Ink only absorbs: more of any one ink never makes a lighter colour.
TEST(CmykLabTable, MoreInkNeverLightens)
{
    static const int stride[4] = {343, 49, 7, 1};
    for (int i = 0; i < 7 * 7 * 7 * 7; ++i) {
        // Undoes node(): i = 400 gives {1, 1, 1, 1}.
        const int coord[4] = {i / 343, i / 49 % 7, i / 7 % 7, i % 7};
        for (int axis = 0; axis < 4; ++axis) {
            // Coordinate 6 has no next node on its axis. Adding the stride would land on another
            // row, as 6 + 1 is node (0, 0, 1, 0), or run past the end of the grid.
            if (coord[axis] < 6) {
                ASSERT_LE(table.grid[i + stride[axis]][0], table.grid[i][0]) << i << " " << axis;
            }
        }
    }
    for (int axis = 0; axis < 4; ++axis) {
        // Starts above the 254 that zero ink gives, so v = 0 passes. Equal neighbours are allowed,
        // since rounding to bytes makes flat stretches.
        int previous = 256;
        for (int v = 0; v < 256; ++v) {
            int ink[4] = {0, 0, 0, 0};
            ink[axis] = v;
            const Lab lab = to_lab(ink[0], ink[1], ink[2], ink[3]);
            ASSERT_LE(lab.L, previous) << axis << " " << v;
            previous = lab.L;
        }
    }
}

TEST(CmykToLab, ReferenceColours)
{
    struct Case {
        int c, m, y, k;
        Lab lab;
        int R, G, B;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {254, 128, 128}, 253, 253, 253},
        {0, 0, 0, 255, {0, 128, 128}, 17, 17, 17},
        {255, 255, 255, 255, {0, 128, 128}, 17, 17, 17},
        {255, 0, 0, 0, {158, 97, 80}, 0, 167, 233},
        {0, 255, 0, 0, {122, 210, 125}, 232, 0, 120},
        {0, 0, 255, 0, {239, 114, 227}, 255, 242, 0},
    };
    for (const Case& t : cases) {
        const Lab lab = to_lab(t.c, t.m, t.y, t.k);
        EXPECT_EQ(lab.L, t.lab.L) << t.c << " " << t.m << " " << t.y << " " << t.k;
        EXPECT_EQ(lab.a, t.lab.a) << t.c << " " << t.m << " " << t.y << " " << t.k;
        EXPECT_EQ(lab.b, t.lab.b) << t.c << " " << t.m << " " << t.y << " " << t.k;
        int R, G, B;
        lab_to_rgb(lab.L, lab.a, lab.b, R, G, B);
        EXPECT_EQ(R, t.R) << t.c << " " << t.m << " " << t.y << " " << t.k;
        EXPECT_EQ(G, t.G) << t.c << " " << t.m << " " << t.y << " " << t.k;
        EXPECT_EQ(B, t.B) << t.c << " " << t.m << " " << t.y << " " << t.k;
    }
}

// Inks outside 0..255 are held at the ends instead of indexing past the curves.
TEST(CmykToLab, InksOutsideTheCurvesAreClamped)
{
    const Lab full = to_lab(255, 0, 0, 255);
    // Each ink must act as its nearest end: 256 and 100000 as 255, and -1 as 0.
    const Lab over = to_lab(256, -1, 0, 100000);
    const Lab under = to_lab(255, 0, -7, 255);
    EXPECT_EQ(over.L, full.L);
    EXPECT_EQ(over.a, full.a);
    EXPECT_EQ(over.b, full.b);
    EXPECT_EQ(under.L, full.L);
}

TEST(LabToRgb, ReferenceValues)
{
    struct Case {
        int L, a, b, R, G, B;
    };
    const Case cases[] = {
        {254, 128, 128, 253, 253, 253}, {0, 128, 128, 17, 17, 17},
        {255, 128, 128, 255, 255, 255}, {128, 128, 128, 118, 118, 118},
    };
    for (const Case& t : cases) {
        int R, G, B;
        lab_to_rgb(t.L, t.a, t.b, R, G, B);
        EXPECT_EQ(R, t.R) << t.L << " " << t.a << " " << t.b;
        EXPECT_EQ(G, t.G) << t.L << " " << t.a << " " << t.b;
        EXPECT_EQ(B, t.B) << t.L << " " << t.a << " " << t.b;
    }
}

TEST(NearestCurveEntry, OutputCurve)
{
    struct Case {
        int target, index;
    };
    // Entries are 257 apart, so no whole target falls halfway: 128 is 128 from entry 0 and 129
    // from entry 1, while 129 is the reverse. Targets beyond the curve settle on its end entries.
    const Case cases[] = {{128, 0}, {129, 1}, {32768, 128}, {0, 0}, {65535, 255},
                          {65280, 254}, {-5, 0}, {70000, 255}};
    for (const Case& t : cases)
        EXPECT_EQ(nearest_curve_entry(table.output_curve, t.target, 255), t.index) << t.target;
}

// The search ends and stays inside 0..high for every high, 0 included.
TEST(NearestCurveEntry, SmallSearchRangesEnd)
{
    EXPECT_EQ(nearest_curve_entry(table.output_curve, 60000, 0), 0);
    // A negative high behaves like 0, leaving entry 0 as the one candidate.
    EXPECT_EQ(nearest_curve_entry(table.output_curve, 60000, -3), 0);
    EXPECT_EQ(nearest_curve_entry(table.output_curve, 200, 1), 1);
    EXPECT_EQ(nearest_curve_entry(table.output_curve, 100, 1), 0);
    // Entry 2 holds 514, the closest to 60000 that this search range allows.
    EXPECT_EQ(nearest_curve_entry(table.output_curve, 60000, 2), 2);
}
