/*
 * Checks how a block is divided into sub-blocks, row by row with those at the right and lower
 * edges trimmed, and that counts, sizes and regions which cannot be honoured raise a data format
 * error.
 */
#include <gtest/gtest.h>

#include <string>

#include "qm_exception.h"
#include "vg2_subblockGrid.h"

using namespace Quillmark;

namespace {

const std::string kCorrupt =
    "[4][2205]Invalid data format. [4][2013]Error decompressing Vorsel file. Possible file corruption.";

TEST(SubblockGrid, RowsFromTheTopCutAtTheEdges) {
    // Region corners are inclusive, so 100..109 by 50..56 is 10 x 7. Sub-blocks of 4 x 3 then make
    // three columns and three rows, and the rectangles are relative to the block's corner.
    const auto rects = make_subblock_grid(9, Dimension(4, 3), Region(100, 50, 0, 109, 56, 0));
    ASSERT_EQ(rects.size(), 9u);
    const int want[9][4] = {{0, 0, 4, 3}, {4, 0, 4, 3}, {8, 0, 2, 3}, {0, 3, 4, 3}, {4, 3, 4, 3},
                            {8, 3, 2, 3}, {0, 6, 4, 1}, {4, 6, 4, 1}, {8, 6, 2, 1}};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(rects[k].reserved, 0u);
        EXPECT_EQ(rects[k].x, want[k][0]) << k;
        EXPECT_EQ(rects[k].y, want[k][1]) << k;
        EXPECT_EQ(rects[k].width, want[k][2]) << k;
        EXPECT_EQ(rects[k].height, want[k][3]) << k;
    }
    EXPECT_EQ(make_subblock_grid(4, Dimension(4, 3), Region(0, 0, 0, 9, 6, 0)).size(), 4u);
    // Sub-blocks larger than the block are cut to it.
    const auto one = make_subblock_grid(1, Dimension(70000, 1000), Region(0, 0, 0, 65534, 6, 0));
    // Columns 0..65534 make 65535, the largest 16-bit value. The requested 70000 would not fit, so
    // cutting has to come before narrowing.
    EXPECT_EQ(one[0].width, 65535);
    EXPECT_EQ(one[0].height, 7);
}

TEST(SubblockGrid, SizesThe16BitFieldsCannotHoldAreRefused) {
    // The sixth region spans 2^32 columns, which wraps to 0 in 32-bit arithmetic.
    struct Case {
        int32_t count, w, h;
        Region block;
    } cases[] = {
        {1, 65536, 1, Region::make(0, 0, 0, 65535, 0, 0)},  // 65536 wide
        {1, 1, 65536, Region::make(7, 7, 0, 7, 65542, 0)},  // 65536 high
        {1, 0, 1, Region::make(0, 0, 0, 9, 9, 0)},
        {1, 1, 0, Region::make(0, 0, 0, 9, 9, 0)},
        {1, 1, 1, Region::make(5, 0, 0, 4, 9, 0)},          // inverted
        {1, 1, 1, Region::make(-2147483647 - 1, 0, 0, 2147483647, 0, 0)},
        {10, 4, 3, Region::make(0, 0, 0, 9, 6, 0)},         // only 9 sub-blocks
        {-1, 4, 3, Region::make(0, 0, 0, 9, 6, 0)},
    };
    for (const Case& c : cases) {
        Dimension size;
        size.width = c.w;
        size.height = c.h;
        try {
            make_subblock_grid(c.count, size, c.block);
            ADD_FAILURE() << "accepted " << c.w << "x" << c.h;
        } catch (const DataFormatException& e) {
            EXPECT_EQ(e.message(), kCorrupt);
        }
    }
}

}  // namespace
