/*
 * Checks that a Huffman state cache tells keys apart by each of their four fields, replaces the
 * state of a repeated key, keeps copies, and accepts the removal of a key it does not hold.
 */
#include "vg2_huffmanStateCache.h"

#include <gtest/gtest.h>

namespace Quillmark {
namespace {

HuffmanState state_at(int64_t position) {
    HuffmanState s;
    s.offset = uint32_t(position % 1000);
    s.current_byte = 0x5A;
    s.bit_index = 3;
    s.position = position;
    return s;
}

TEST(HuffmanStateCache, OneStatePerKeyOfFourFields) {
    HuffmanStateCache cache;
    // The first five keys are all zeros or have a single 1, so a lookup that ignored a field would
    // merge two of them.
    const VG2SubblockKey keys[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {3, 9, 4, 70000}};
    for (int i = 0; i < 6; ++i) cache.insert(keys[i], state_at(i + 1));
    EXPECT_EQ(cache.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(cache.find(keys[i]));
        EXPECT_EQ(*cache.find(keys[i]), state_at(i + 1));
    }
    EXPECT_FALSE(cache.find(VG2SubblockKey{3, 9, 4, 70001}));

    // Inserting again replaces; the cache keeps its own copy.
    HuffmanState s = state_at(50);
    cache.insert(keys[2], s);
    s.position = 0;
    EXPECT_EQ(cache.find(keys[2])->position, 50);
    EXPECT_EQ(cache.size(), 6u);

    cache.erase(keys[0]);
    // This key was never inserted, so the size falls only from 6 to 5.
    cache.erase(VG2SubblockKey{7, 7, 7, 7});
    EXPECT_FALSE(cache.find(keys[0]));
    EXPECT_EQ(cache.size(), 5u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.find(keys[5]));
}

}  // namespace
}  // namespace Quillmark
