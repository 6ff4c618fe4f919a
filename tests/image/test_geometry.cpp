/*
 * Exercises integer geometry: scaling between resolution levels, anchored placement, validation,
 * intersection, origin shifts and the byte form of a size. Far corners are inclusive, so a width
 * is x1 - x0 + 1 and a range from 0 to -1 is empty. Expected rectangles come from Region::make,
 * which accepts corners that the Region constructor refuses. Numeric cases sit in tables, and most
 * failures are compared by message text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>

#include "qm_exception.h"
#include "qm_geometry.h"

namespace Quillmark {
namespace {

// A positive level halves the value that many times, a negative one doubles it. Fractions round
// away from zero: 1001 / 8 = 125.125 gives 126, and -1001 gives -126. Saturation is symmetric, so
// -3 at level -30 stops at -INT32_MAX, not INT32_MIN.
struct LevelCase {
    int32_t value;
    int32_t level;
    int32_t expected;
};

TEST(ScaleToLevel, TableOfCases) {
    const LevelCase cases[] = {
        {1000, 3, 125}, {1001, 3, 126}, {1, 9, 1}, {0, 5, 0}, {-1001, 3, -126}, {5, -2, 20},
        {-5, -2, -20}, {7, 0, 7}, {INT32_MAX, 1, 1 << 30}, {INT32_MIN, 1, -(1 << 30)}, {1, -30, 1 << 30},
        // Levels beyond 31 keep halving to one pixel instead of wrapping
        // their shift count (level 32 used to act as level 0).
        {1000, 31, 1}, {1000, 32, 1}, {1000, 33, 1}, {INT32_MAX, 200, 1}, {-1000, 40, -1},
        // Finer levels that 32 bits cannot hold saturate.
        {3, -30, INT32_MAX}, {1, -31, INT32_MAX}, {1, -32, INT32_MAX}, {-3, -30, -INT32_MAX},
        {7, INT32_MIN, INT32_MAX}, {7, INT32_MAX, 1},
    };
    for (const LevelCase& c : cases) {
        EXPECT_EQ(scale_to_level(c.value, c.level), c.expected) << c.value << " at level " << c.level;
    }
}

TEST(ScaleToLevel, SizeScalesBothAxes) {
    Dimension d = scale_size_to_level(Dimension(1001, 500), 3);
    EXPECT_EQ(d, Dimension(126, 63));
}

struct RectCase {
    Region rect;
    // The step applied to rect, while level is where the result lies and so picks the clamping
    // size. The input therefore belongs to level - levels: 0 - (-2) = 2 in the third case.
    int32_t levels;
    int32_t level;
    Region expected;
};

TEST(ScaleRectToLevel, TableOfCases) {
    // At level 2 this is 25 x 13, so far corner (24, 12) is on the border and maps to (99, 49),
    // where multiplying by 4 would give (96, 48). Corner (20, 10) is inside and becomes (80, 40).
    const Dimension full(100, 50);
    const RectCase cases[] = {
        {Region::make(0, 0, 0, 99, 49, 0), 1, 1, Region::make(0, 0, 0, 49, 24, 0)},
        // A far edge on its level's border stays on the border going finer.
        {Region::make(0, 0, 0, 49, 24, 0), -1, 0, Region::make(0, 0, 0, 99, 49, 0)},
        {Region::make(10, 5, 0, 24, 12, 0), -2, 0, Region::make(40, 20, 0, 99, 49, 0)},
        {Region::make(10, 5, 0, 20, 10, 0), -2, 0, Region::make(40, 20, 0, 80, 40, 0)},
        {Region::make(1, 1, 0, 2, 2, 0), 1, 1, Region::make(0, 0, 0, 1, 1, 0)},
        // Outside the level: an empty x range, in the 0 to -1 form.
        {Region::make(200, 0, 0, 300, 10, 0), 1, 1, Region::make(0, 0, 0, -1, 5, 0)},
        {Region::make(0, 200, 0, 10, 300, 0), 1, 1, Region::make(0, 0, 0, 5, -1, 0)},
        // Huge level steps clamp instead of shifting by 32 or more.
        {Region::make(0, 0, 0, 99, 49, 0), 40, 40, Region::make(0, 0, 0, 0, 0, 0)},
        {Region::make(3, 4, 0, 5, 6, 0), 0, 2, Region::make(3, 4, 0, 5, 6, 0)},
    };
    for (const RectCase& c : cases) {
        const Region r = scale_rect_to_level(c.rect, c.levels, full, c.level);
        EXPECT_EQ(r, c.expected) << "levels " << c.levels << " -> (" << r.x0 << "," << r.y0 << ")-(" << r.x1 << ","
                                 << r.y1 << ")";
    }
}

struct AnchorCase {
    int32_t anchor;
    Region expected;
};

// Each axis is moved back by nothing, half or the whole size: centred x starts at 10 - 2 = 8,
// right-anchored x at 10 - 4 = 6, so the point lies one past the right edge. Codes 0 and 42 act
// like the top-left anchor.
TEST(RegionAnchor, EveryAnchorAroundOnePoint) {
    const AnchorCase cases[] = {
        {ANCHOR_CENTER, Region::make(8, 9, 0, 11, 10, 0)},
        {ANCHOR_LEFT, Region::make(10, 9, 0, 13, 10, 0)},
        {ANCHOR_RIGHT, Region::make(6, 9, 0, 9, 10, 0)},
        {ANCHOR_TOP_LEFT, Region::make(10, 10, 0, 13, 11, 0)},
        {ANCHOR_TOP, Region::make(8, 10, 0, 11, 11, 0)},
        {ANCHOR_TOP_RIGHT, Region::make(6, 10, 0, 9, 11, 0)},
        {ANCHOR_BOTTOM_LEFT, Region::make(10, 8, 0, 13, 9, 0)},
        {ANCHOR_BOTTOM, Region::make(8, 8, 0, 11, 9, 0)},
        {ANCHOR_BOTTOM_RIGHT, Region::make(6, 8, 0, 9, 9, 0)},
        {0, Region::make(10, 10, 0, 13, 11, 0)},
        {42, Region::make(10, 10, 0, 13, 11, 0)},
    };
    for (const AnchorCase& c : cases) {
        EXPECT_EQ(Region(Dimension(4, 2), Point(10, 10, 0), c.anchor), c.expected) << "anchor " << c.anchor;
    }
}

TEST(RegionAnchor, CentreTruncatesTowardZeroAndOnePixelIsThePoint) {
    // 1 - 1.5 = -0.5 truncates to 0, not -1.
    EXPECT_EQ(Region(Dimension(3, 3), Point(1, 1, 0), ANCHOR_CENTER), Region::make(0, 0, 0, 2, 2, 0));
    EXPECT_EQ(Region(Dimension(3, 3), Point(-1, -1, 0), ANCHOR_CENTER), Region::make(-2, -2, 0, 0, 0, 0));
    // One pixel needs its own treatment: the usual offset would put a right-anchored pixel at 7 -
    // 1 = 6, beside the point.
    for (int32_t anchor = 0; anchor <= 10; ++anchor) {
        EXPECT_EQ(Region(Dimension(1, 1), Point(7, -3, 2), anchor), Region::make(7, -3, 2, 7, -3, 2));
    }
}

// Another exception type is not caught here and fails the test through the framework.
std::string geometry_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const GeometryException& e) {
        return e.message() ? e.message() : "";
    }
    return "no exception";
}

TEST(RegionValidation, WidthsAndPlanes) {
    // Width 0 is the smallest accepted; 0 to -2 would be -1 wide. The outer 2360 message wraps the
    // inner 2362 text.
    EXPECT_EQ(Region(0, 0, 0, -1, 5, 0).width(), 0);
    EXPECT_EQ(geometry_error([] { Region(0, 0, 0, -2, 5, 0); }),
              "[4][2360]Error constructing rectangle object: [4][2362]Points do not specify a valid rectangle..");
    EXPECT_NE(geometry_error([] { Region(0, 0, 0, 5, -2, 0); }).find("[4][2362]"), std::string::npos);
    EXPECT_EQ(geometry_error([] { Region(0, 0, 0, 1, 1, 1); }),
              "[4][2360]Error constructing rectangle object: [4][2363]Points are not in the same z plane..");
    // A width that 32 bits cannot hold is no valid rectangle either.
    EXPECT_NE(geometry_error([] { Region(INT32_MIN, 0, 0, INT32_MAX, 0, 0); }).find("[4][2362]"), std::string::npos);
    EXPECT_EQ(geometry_error([] { Dimension(-1, 0); }),
              "[4][2361]Error constructing an object: Cannot have negative dimensions.");
    // The reversed corners pass through make; size() then hands 3 - 5 + 1 = -1 to the Dimension
    // check.
    EXPECT_EQ(geometry_error([] { Region::make(5, 0, 0, 3, 0, 0).size(); }),
              "[4][2361]Error constructing an object: Cannot have negative dimensions.");
    EXPECT_EQ(Region(Dimension(7, 3)).size(), Dimension(7, 3));
    EXPECT_EQ(Region(Dimension(0, 0)), Region::make(0, 0, 0, -1, -1, 0));
}

TEST(RegionIntersect, OverlapAndDisjoint) {
    Region a = Region::make(0, 0, 3, 9, 9, 3);
    // Near corners take the maximum, far corners the minimum. The result keeps its own plane 3
    // although the argument lies in plane 0.
    a.intersect(Region::make(5, -5, 0, 20, 6, 0));
    EXPECT_EQ(a, Region::make(5, 0, 3, 9, 6, 3));

    Region b = Region::make(0, 0, 0, 9, 9, 0);
    b.intersect(Region::make(20, 20, 0, 29, 29, 0));
    // Disjoint input collapses to one fixed empty form: width -1 - 0 + 1 and height 0 - 1 + 1 are
    // both 0.
    EXPECT_EQ(b, Region::make(0, 1, 0, -1, 0, 0));
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(b.size(), Dimension(0, 0));

    // Extreme corners: no overflow in the extent test.
    Region c = Region::make(INT32_MIN, INT32_MIN, 0, INT32_MAX, INT32_MAX, 0);
    c.intersect(Region::make(INT32_MAX, INT32_MAX, 0, INT32_MIN, INT32_MIN, 0));
    EXPECT_EQ(c, Region::make(0, 1, 0, -1, 0, 0));
}

TEST(PointOrigin, SubtractAndAdd) {
    Point p(10, 20, 3);
    const Region r = Region::make(4, 5, 1, 50, 50, 1);
    // Just the near corner (4, 5, 1) takes part, plane included.
    p.subtract_origin(r);
    EXPECT_EQ(p, Point(6, 15, 2));
    p.add_origin(r);
    EXPECT_EQ(p, Point(10, 20, 3));
    p.clear();
    EXPECT_EQ(p, Point(0, 0, 0));
}

TEST(DimensionSerial, BigEndianBytesAndRoundTrip) {
    std::ostringstream out;
    write_serializable(out, Dimension(0x01020304, 2), 1);
    // Order 1 writes the most significant byte first, order 2 the least: 640 is 0x280, hence 80 02
    // 00 00 below. The explicit length 8 stops the literal from ending at its first zero byte.
    EXPECT_EQ(out.str(), std::string("\x01\x02\x03\x04\x00\x00\x00\x02", 8));

    std::ostringstream native;
    Dimension(640, 480).write(native, 2);
    EXPECT_EQ(native.str(), std::string("\x80\x02\x00\x00\xe0\x01\x00\x00", 8));
    std::istringstream in(native.str());
    Dimension d;
    read_serializable(in, d, 2);
    EXPECT_EQ(d, Dimension(640, 480));

    std::istringstream short_in(std::string("\x00\x00\x01", 3));
    EXPECT_THROW(d.read(short_in, 1), IOException);
}

}  // namespace
}  // namespace Quillmark
