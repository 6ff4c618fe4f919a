// Our stand-in kernel library, as the module finds it (by ordinal on
// Windows): the block tracking and failure injection the other tests rely
// on to see that every block is freed.
#include <gtest/gtest.h>

#include "filter_harness.h"

using namespace filtertest;

TEST(StandInKernelLibrary, TracksBlocksAndReportsBadFrees) {
    const Module& m = module();
    m.reset_counts();
    void* a = m.allocate(16);
    void* b = m.allocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(m.live_blocks(), 2);
    EXPECT_EQ(m.allocations(), 2);
    m.free(a);
    m.free(nullptr);
    EXPECT_EQ(m.live_blocks(), 1);
    EXPECT_EQ(m.bad_frees(), 0);
    m.free(a);  // twice
    int local = 0;
    m.free(&local);  // never handed out
    EXPECT_EQ(m.bad_frees(), 2);
    EXPECT_EQ(m.live_blocks(), 1);
    m.free(b);
    EXPECT_EQ(m.live_blocks(), 0);
    m.reset_counts();
    EXPECT_EQ(m.bad_frees(), 0);
}

TEST(StandInKernelLibrary, FailsTheNthAllocation) {
    const Module& m = module();
    set_environment("PLCORE_FAIL_NTH", "2");
    m.reset_counts();
    void* first = m.allocate(8);
    void* second = m.allocate(8);
    void* third = m.allocate(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(m.live_blocks(), 2);
    m.free(first);
    m.free(third);
    clear_environment("PLCORE_FAIL_NTH");
    m.reset_counts();
    EXPECT_EQ(m.live_blocks(), 0);
}
