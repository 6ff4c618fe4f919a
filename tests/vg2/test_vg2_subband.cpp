/*
 * Builds trees of subbands from an image size, a level count, a starting level and a range of
 * samples, and checks the geometry that results. A node below the coarsest level splits into four
 * children, whose sizes and sample ranges derive from the parent's, and the leaves are then walked
 * through first_leaf and next_leaf. Refused input is compared by its full error text. The last
 * test takes the size, bands and levels from a container written to memory instead of from
 * literals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "vg2_container.h"
#include "vg2_file_writer.h"
#include "vg2_memory_stream.h"
#include "vg2_subband.h"

using namespace Quillmark;

namespace {

// A call that does not throw yields a text of its own, so a missing error shows up as a failed
// comparison.
template <typename F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return "(no exception)";
}

// The texts below are built from kArg during initialisation, which follows the order of
// definition, so kArg has to stay above them.
const std::string kArg = "[4][2334]Invalid argument passed to function: ";
const std::string kSupport = kArg + "[4][2026]Error: invalid image support specified..";
const std::string kAbove = kArg +
    "[4][2027]Error: Incompatible scale parameter input for image synthesis.\n"
    " scale is greater than the number of zoom levels in the image.\n.";
const std::string kOutside = kArg +
    "[4][2028]Error: Incompatible scale parameter input for image synthesis.\n"
    " Scale is less than 0 or greater than the number of zoom levels in the image.\n.";

// Both ends are inclusive: 10 to 100 is 91 samples. The arguments go x0, x1, y0, y1, while Region
// lists the whole first corner before the second.
SubbandRange range(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    SubbandRange r;
    r.x0 = x0;
    r.x1 = x1;
    r.y0 = y0;
    r.y1 = y1;
    return r;
}

// The level count comes before the starting level here, and both are plain integers, so swapping
// them compiles.
std::unique_ptr<Subband> tree(int32_t w, int32_t h, int32_t levels, int32_t level,
                              const SubbandRange& r, bool negative = false, int32_t bands = 1) {
    return std::unique_ptr<Subband>(
        new Subband(w, h, bands, levels, level, r, negative, nullptr, 0, 0));
}

// The pointers belong to the tree under root and are valid only while it lives.
std::vector<Subband*> leaves(Subband& root) {
    std::vector<Subband*> out;
    for (Subband* l = root.first_leaf(); l; l = l->next_leaf()) out.push_back(l);
    return out;
}

TEST(Subband, TreeAtTheCoarsestLevelIsOneLeaf) {
    auto root = tree(1000, 700, 3, 3, range(10, 100, 20, 60));
    EXPECT_TRUE(root->is_leaf());
    EXPECT_EQ(root->leaf_number(), 0);
    EXPECT_EQ(*root->support(), range(10, 100, 20, 60));
    EXPECT_EQ(root->full_width(), 125);  // 1000 -> 500 -> 250 -> 125
    EXPECT_EQ(root->full_height(), 88);  // 700 -> 350 -> 175 -> 88
    EXPECT_EQ(root->width(), 91);
    EXPECT_EQ(root->height(), 41);
    EXPECT_EQ(root->row_stride(), 91);
    // The tree was given no buffer list, so its geometry is complete while the band has no
    // samples.
    EXPECT_EQ(root->band(0), nullptr);
    EXPECT_EQ(root->first_leaf(), root.get());
    EXPECT_EQ(root->next_sibling(), nullptr);
    EXPECT_EQ(root->next_leaf(), nullptr);
    EXPECT_EQ(region_from_ranges(*root), Region(10, 20, 0, 100, 60, 0));
}

TEST(Subband, ChildSupportsCarryTheFilterMargins) {
    auto root = tree(256, 256, 4, 0, range(0, 127, 100, 140));
    // x: [ceil(-3/2), floor(130/2)] with the start raised to 0, for both
    // halves; y: low [ceil(97/2), floor(143/2)], high [ceil(95/2), 71].
    EXPECT_EQ(*root->child(0, 0)->support(), range(0, 65, 49, 71));
    EXPECT_EQ(*root->child(1, 0)->support(), range(0, 65, 49, 71));
    EXPECT_EQ(*root->child(0, 1)->support(), range(0, 65, 48, 71));
    EXPECT_EQ(*root->child(1, 1)->support(), range(0, 65, 48, 71));
    EXPECT_EQ(root->child(1, 1)->width(), 66);
    EXPECT_EQ(root->child(1, 1)->height(), 24);
}

// For a parent range a..b the low half starts at ceil((a - 3) / 2) and the high half at ceil((a -
// 5) / 2); both end at floor((b + 3) / 2). The end is then raised to at least start + 4, and only
// after that are both cut to 0..full - 1. In the last row b + 3 is 0x80000001, which does not fit
// int32_t, so the sum must not be formed in that type.
TEST(Subband, ChildRangeTable) {
    struct Case {
        int32_t a, b, high, full, start, end;
    } cases[] = {
        {0, 127, 0, 128, 0, 65},    // start raised to 0
        {0, 127, 1, 128, 0, 65},
        {100, 140, 0, 128, 49, 71}, {100, 140, 1, 128, 48, 71},
        {101, 101, 0, 128, 49, 53}, // a single sample: end raised to start + 4
        {101, 101, 1, 128, 48, 52},
        {0, 0, 0, 128, 0, 3},       // start + 4 from -1 before the raise to 0
        {0, 0, 1, 128, 0, 2},       // from -2
        {250, 255, 0, 128, 124, 127}, // end cut to the full size
        {250, 255, 1, 128, 123, 127},
        {0, 1, 0, 1, 0, 0},         // a two-sample parent line
        {0, 1, 1, 1, 0, 0},
        {0, 0, 1, 0, 0, -1},        // no samples at all
        {0x7FFFFFFD, 0x7FFFFFFE, 0, 0x40000000, 0x3FFFFFFD, 0x3FFFFFFF},
    };
    for (const Case& c : cases) {
        // 99 is not an expected result, so an output left unwritten fails the comparison.
        int32_t s = 99, e = 99;
        subband_child_range(c.a, c.b, c.high, c.full, s, e);
        EXPECT_EQ(s, c.start) << c.a << ".." << c.b << " high " << c.high;
        EXPECT_EQ(e, c.end) << c.a << ".." << c.b << " high " << c.high;
    }
}

TEST(Subband, LeavesAreNumberedInDirectoryOrder) {
    auto root = tree(64, 48, 2, 0, range(0, 63, 0, 47));
    Subband* l1 = root->child(0, 0);
    // The first argument of child selects the high-pass half in x, the second in y. The low-low
    // child is split again and comes first, so the coarsest leaves get the lowest numbers.
    const std::vector<Subband*> want = {l1->child(0, 0),   l1->child(1, 0),   l1->child(0, 1),
                                        l1->child(1, 1),   root->child(1, 0), root->child(0, 1),
                                        root->child(1, 1)};
    EXPECT_EQ(leaves(*root), want);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(want[k]->leaf_number(), int32_t(k));
    EXPECT_EQ(root->first_leaf(), want[0]);
    EXPECT_EQ(want[1]->next_sibling(), want[2]);
    EXPECT_EQ(want[3]->next_sibling(), nullptr);
    EXPECT_EQ(l1->next_sibling(), want[4]);
    EXPECT_EQ(want[1]->parent(), l1);
    // Bounded by a node, the walk stays among the leaves below it.
    std::vector<Subband*> below;
    for (Subband* l = l1->first_leaf(); l; l = l->next_leaf(l1)) below.push_back(l);
    EXPECT_EQ(below, std::vector<Subband*>(want.begin(), want.begin() + 4));
    // A leaf used as its own bound has no successor, although without the bound want[5] would
    // follow.
    EXPECT_EQ(want[4]->next_leaf(want[4]), nullptr);
    EXPECT_EQ(l1->child(0, 0)->full_width(), 16);
    EXPECT_EQ(root->child(1, 1)->full_height(), 24);

    for (int32_t level = 0; level <= 5; ++level) {
        auto t = tree(200, 100, 5, level, range(0, 0, 0, 0));
        // Each split replaces one leaf with four, a gain of three: level 5 has 1 leaf and level 0
        // has 16.
        EXPECT_EQ(leaves(*t).size(), size_t(3 * (5 - level) + 1)) << level;
    }
}

TEST(Subband, GainsAndFullSizes) {
    auto root = tree(1001, 999, 4, 1, range(0, 10, 0, 10));
    EXPECT_EQ(root->gain(), 1.3215904f);
    EXPECT_EQ(root->full_width(), 501);
    EXPECT_EQ(root->full_height(), 500);
    // An odd size gives its extra sample to the low half: 501 splits into 251 and 250.
    EXPECT_EQ(root->child(0, 0)->full_width(), 251);
    EXPECT_EQ(root->child(1, 0)->full_width(), 250);
    EXPECT_EQ(root->child(0, 1)->full_height(), 250);
    const double lo = 1.1496044397354126, hi = 0.8698644206960049;
    // These comparisons are exact, so the order of rounding matters: the product is formed in
    // double and rounded to float once. Multiplying in float could differ in the last bit.
    EXPECT_EQ(root->child(0, 0)->gain(), float(double(1.3215904f) * lo * lo));
    EXPECT_EQ(root->child(1, 0)->gain(), float(double(1.3215904f) * lo * hi));
    EXPECT_EQ(root->child(1, 1)->gain(), float(double(1.3215904f) * hi * hi));
    EXPECT_EQ(tree(100, 100, 4, 0, range(0, 0, 0, 0))->gain(), 1.0f);
    EXPECT_EQ(tree(100, 100, 4, 3, range(0, 0, 0, 0))->gain(),
              1.3215904f * 1.3215904f * 1.3215904f);
    // Each negative level doubles the image, so at -2 the size 100 x 60 becomes 400 x 240 and the
    // last valid sample is (399, 239).
    auto enlarged = tree(100, 60, 2, -2, range(0, 399, 0, 239), true);
    EXPECT_EQ(enlarged->gain(), float(std::pow(1.321590367859372, -2.0)));
    EXPECT_EQ(enlarged->full_width(), 400);
    EXPECT_EQ(enlarged->full_height(), 240);
}

TEST(Subband, NegativeLevelsBuildDeeperTrees) {
    auto root = tree(64, 64, 2, -1, range(0, 127, 0, 127), true);
    // Starting one level above the original adds a third split to the two levels: 3 * 3 + 1 = 10
    // leaves, the coarsest 128 / 8 = 16 wide.
    EXPECT_EQ(leaves(*root).size(), size_t(10));
    EXPECT_EQ(root->first_leaf()->full_width(), 16);
    EXPECT_EQ(root->child(1, 1)->leaf_number(), 9);
    EXPECT_TRUE(root->negative_level());
    EXPECT_TRUE(root->child(1, 1)->negative_level());
}

// The negative flag selects the level check. Without it, levels below 0 or above the count give
// kOutside; with it, only a level above the count is an error, reported as kAbove.
TEST(Subband, ConstructionErrors) {
    struct Case {
        int32_t w, h, levels, level;
        SubbandRange r;
        bool negative;
        const std::string* text;
    } cases[] = {
        {100, 100, 3, 0, range(-1, 10, 0, 10), false, &kSupport},
        {100, 100, 3, 0, range(0, 10, -1, 10), false, &kSupport},
        {100, 100, 3, 0, range(0, 100, 0, 10), false, &kSupport},
        {100, 100, 3, 1, range(0, 50, 0, 10), false, &kSupport},  // level 1 is 50 wide
        {100, 100, 3, 0, range(0, 10, 0, 100), false, &kSupport},
        {100, 100, 3, 0, range(5, 4, 0, 10), false, &kSupport},
        {100, 100, 3, 0, range(0, 10, 5, 4), false, &kSupport},
        {100, 100, 3, 4, range(0, 1, 0, 1), false, &kOutside},
        {100, 100, 3, -1, range(0, 1, 0, 1), false, &kOutside},
        {100, 100, 3, 4, range(0, 1, 0, 1), true, &kAbove},
        // The support check comes first.
        {100, 100, 3, 4, range(0, 100, 0, 1), false, &kSupport},
        // A non-leaf of full width 1: its high-pass half would be empty.
        {1, 100, 3, 0, range(0, 0, 0, 10), false, &kSupport},
        {100, 1, 3, 0, range(0, 10, 0, 0), false, &kSupport},
        {100, 100, 8, 0, range(0, 10, 0, 10), false, &kSupport},  // 7 levels halve 100 to 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text([&] { tree(c.w, c.h, c.levels, c.level, c.r, c.negative); }),
                  *c.text)
            << c.w << "x" << c.h << " L " << c.levels << " l " << c.level;
}

TEST(Subband, HostileHeaderValuesStayBounded) {
    // A level count far beyond the image size ends in the size-1 refusal
    // after about 31 levels, not in a recursion per level.
    EXPECT_EQ(error_text([] { tree(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, range(0, 9, 0, 9)); }),
              kSupport);
    // A leaf at an absurd level is a valid (1 x 1) subband.
    auto far = tree(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, range(0, 0, 0, 0));
    // Halving with rounding up stops at 1, whereas the gain grows by about 1.32 per level until it
    // overflows to infinity.
    EXPECT_EQ(far->full_width(), 1);
    EXPECT_EQ(far->full_height(), 1);
    EXPECT_EQ(far->gain(), INFINITY);
    // Enlargements that a 32-bit size cannot hold.
    EXPECT_EQ(error_text([] { tree(0x7FFFFFFF, 10, 2, -1, range(0, 0, 0, 0), true); }), kSupport);
    // Forty doublings of 2 give 2^41. In the next check the level itself is the trouble, since the
    // negation of 0x80000000 does not fit int32_t.
    EXPECT_EQ(error_text([] { tree(2, 2, 2, -40, range(0, 0, 0, 0), true); }), kSupport);
    EXPECT_EQ(error_text([] { tree(1, 1, 2, int32_t(0x80000000), range(0, 0, 0, 0), true); }),
              kSupport);
    // The largest image: supports at its far corner.
    auto corner = tree(0x7FFFFFFF, 0x7FFFFFFF, 3, 0,
                       range(0x7FFFFFF0, 0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFE));
    // The odd width splits into 0x40000000 low and 0x3FFFFFFF high samples, so the last indexes
    // below differ by one.
    EXPECT_EQ(corner->child(1, 1)->full_width(), 0x3FFFFFFF);
    EXPECT_EQ(corner->child(1, 1)->support()->x1, 0x3FFFFFFE);
    EXPECT_EQ(corner->child(0, 0)->support()->x1, 0x3FFFFFFF);
    EXPECT_EQ(corner->width(), 15);
    // A negative band count is refused.
    EXPECT_THROW(tree(10, 10, 1, 1, range(0, 0, 0, 0), false, -1), Exception);
}

}  // namespace

namespace {

TEST(Subband, TreesForTheContainersImage) {
    using namespace vg2write;
    const File file = regular_file(3, 2, 50, 30, 16, 8);
    std::unique_ptr<VG2Container> c(new VG2Container(new VG2MemoryStream(write_file(file)), true, false, false));
    auto root = make_subband_tree(*c, Region(4, 2, 0, 20, 9, 0), 0);
    EXPECT_EQ(root->band_count(), 3);
    EXPECT_EQ(*root->support(), range(4, 20, 2, 9));
    EXPECT_EQ(root->full_width(), 50);
    // Seven leaves mean two levels, 3 * 2 + 1, and the width goes 50, 25, 13.
    EXPECT_EQ(leaves(*root).size(), 7u);
    EXPECT_FALSE(root->negative_level());
    EXPECT_EQ(root->first_leaf()->full_width(), 13);

    // At level -1 the image is 100 x 60, so this region covers it completely.
    auto enlarged = make_subband_tree(*c, Region(0, 0, 0, 99, 59, 0), -1);
    EXPECT_TRUE(enlarged->negative_level());
    EXPECT_EQ(leaves(*enlarged).size(), 10u);
    EXPECT_EQ(error_text([&] { make_subband_tree(*c, Region(0, 0, 0, 1, 1, 0), 3); }), kOutside);
    // Column 50 is one past the last, because region corners are inclusive.
    EXPECT_EQ(error_text([&] { make_subband_tree(*c, Region(0, 0, 0, 50, 7, 0), 0); }), kSupport);
}

}  // namespace
