// Level choice from a requested size, and the mapping of kit errors to host
// codes.
#include <gtest/gtest.h>

#include "qm_exception.h"
#include "qm_filterErrors.h"
#include "qm_filterLevels.h"
#include "qm_messageIds.h"

using namespace Quillmark;

TEST(FilterLevels, NearestLevel) {
    struct Case {
        int32_t full, requested, level;
    } cases[] = {
        {1000, 375, 1},   // 500 - 375 = 375 - 250: the tie keeps the larger size
        {1000, 374, 2},
        {1000, 376, 1},
        {1000, 500, 1},   // exactly half
        {1000, 501, 1},
        {1000, 750, 0},   // 1000 - 750 = 750 - 500: tie, the larger size
        {1000, 749, 1},
        {1000, 1000, 0},
        {1000, 1001, 0},  // above the full size
        {1000, 0, 9},     // below 1
        {1000, -5, 9},
        {1000, 1, 9},     // nine halvings at most
        {1, 1, 0},
        {2147483647, 2147483647, 0},
        {2147483647, 1073741824, 1},
        {2147483647, 2, 9},
        {640, 40, 4},
        {640, 30, 4},     // 40 - 30 = 10 > 30 - 20 = 10 is false: level 4
        {640, 29, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_level(c.full, c.requested), c.level) << c.full << " for " << c.requested;
}

TEST(FilterLevels, LevelFromWidth) {
    struct Case {
        int32_t full, width, level;
    } cases[] = {
        {1000, 300, 2},   // 1000 / 300 = 3, 500 / 300 = 1 with a remainder
        {1000, 500, 1},   // 1000 / 500 = 2, 500 / 500 = 1 exactly
        {1000, 1000, 0},
        {1000, 999, 1},   // 1 with a remainder at level 0
        {1000, 1001, 10}, // wider than the image
        {1000, 0, 9},
        {1000, 1, 9},     // 1000 >> 9 = 1 at the tenth pass
        {1024, 2, 9},     // 1024 >> 9 = 2, 2 / 2 = 1
        {1024, 1, 10},
        {2000, 125, 4},
        {2147483647, 2147483647, 0},
        {1000, -300, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_from_width(c.full, c.width), c.level) << c.full << " into " << c.width;
}

TEST(FilterErrors, OnlyTheOpenTextMapsToMinusEight) {
    EXPECT_EQ(map_exception_to_code(Exception("[4][2368]Cannot open file.")), -8);
    EXPECT_EQ(map_exception_to_code(Exception(message_text(kMsgCannotOpenFile))), -8);
    EXPECT_EQ(map_exception_to_code(Exception("[4][2368]Cannot open file. ")), -9);
    EXPECT_EQ(map_exception_to_code(Exception(message_text(kMsgNotVorselImage))), -9);
    EXPECT_EQ(map_exception_to_code(IOException(3)), -9);
    EXPECT_EQ(map_exception_to_code(Exception()), -9) << "no text";
}
