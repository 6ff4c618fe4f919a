// The stages' rectangle: sizes at the int32 limits, its own empty form, the
// saturating move and the conversion to and from Region.
#include <gtest/gtest.h>

#include <climits>

#include "qm_geometry.h"
#include "vg3_rect.h"

namespace Quillmark {
namespace {

TEST(VG3Rect, SizesAreExactAtTheLimits) {
    const VG3Rect whole{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_EQ(whole.width(), int64_t(1) << 32);
    EXPECT_EQ(whole.height(), int64_t(1) << 32);
    EXPECT_FALSE(whole.is_empty());
    const VG3Rect inverted{INT32_MAX, 0, INT32_MIN, -1};
    EXPECT_EQ(inverted.width(), 2 - (int64_t(1) << 32));
    EXPECT_EQ(inverted.height(), 0);
    EXPECT_TRUE(inverted.is_empty());
    EXPECT_TRUE(kEmptyVG3Rect.is_empty());
    EXPECT_EQ(kEmptyVG3Rect.width(), 0);
}

TEST(VG3Rect, IntersectEmptiesEachAxisToZeroMinusOne) {
    const struct {
        VG3Rect a, b, want;
    } cases[] = {
        {{0, 0, 9, 9}, {5, -5, 20, 6}, {5, 0, 9, 6}},
        // Only x apart: y keeps its overlap, x is 0 .. -1.
        {{0, 0, 9, 9}, {20, 2, 29, 5}, {0, 2, -1, 5}},
        // Only y apart: 0 .. -1 in y too, not a Region's 1 .. 0.
        {{0, 0, 9, 9}, {2, 20, 5, 29}, {2, 0, 5, -1}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, kEmptyVG3Rect},
    };
    for (const auto& c : cases) {
        VG3Rect r = c.a;
        r.intersect(c.b);
        EXPECT_EQ(r, c.want) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
}

TEST(VG3Rect, TranslatedSaturatesInsteadOfWrapping) {
    EXPECT_EQ((VG3Rect{1, 2, 3, 4}.translated(-1, 10)), (VG3Rect{0, 12, 2, 14}));
    EXPECT_EQ((VG3Rect{0, 0, INT32_MAX - 1, 5}.translated(2, 0)), (VG3Rect{2, 0, INT32_MAX, 5}));
    EXPECT_EQ((VG3Rect{INT32_MIN + 1, -3, 0, 0}.translated(int64_t(INT32_MIN) - 5, 0)),
              (VG3Rect{INT32_MIN, -3, INT32_MIN, 0}));
}

TEST(VG3Rect, RegionConversionKeepsTheCornersAsTheyStand) {
    EXPECT_EQ(to_region(VG3Rect{-4, 5, 6, 7}), Region::make(-4, 5, 0, 6, 7, 0));
    // Each type's empty form passes through unchanged.
    EXPECT_EQ(to_region(kEmptyVG3Rect), Region::make(0, 0, 0, -1, -1, 0));
    EXPECT_EQ(to_vg3_rect(Region()), (VG3Rect{0, 1, -1, 0}));
    EXPECT_EQ(to_vg3_rect(Region::make(1, 2, 3, 4, 5, 3)), (VG3Rect{1, 2, 4, 5}));
}

}  // namespace
}  // namespace Quillmark
