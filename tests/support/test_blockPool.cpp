#include <gtest/gtest.h>

#include <new>

#include "qm_blockPool.h"
#include "qm_memoryBudget.h"

namespace Quillmark {
namespace {

constexpr size_t kBig = BlockPool::kMinBytes;

// A block as a holder makes it: counted first, then allocated.
void* counted_block(MemoryBudget& budget, size_t bytes) {
    budget.reserve(bytes);
    return ::operator new(bytes);
}

TEST(BlockPool, GivesBackTheBestFitWithinAQuarterMore) {
    MemoryBudget budget;
    BlockPool pool(budget);
    EXPECT_EQ(&pool, budget.pool());
    void* exact = counted_block(budget, kBig * 2);
    void* larger = counted_block(budget, kBig * 2 + kBig / 4);
    ASSERT_TRUE(pool.give(larger, kBig * 2 + kBig / 4));
    ASSERT_TRUE(pool.give(exact, kBig * 2));
    EXPECT_EQ(2u, pool.blocks());
    // Kept blocks stay counted: the pool holds them.
    EXPECT_EQ(uint64_t(kBig * 4 + kBig / 4), budget.used());

    size_t counted = 0;
    EXPECT_EQ(nullptr, pool.take(kBig * 3, counted));      // none large enough
    EXPECT_EQ(nullptr, pool.take(kBig, counted));          // all too large
    EXPECT_EQ(larger, pool.take(kBig * 2 + 1, counted));   // only it fits
    EXPECT_EQ(kBig * 2 + kBig / 4, counted);
    EXPECT_EQ(exact, pool.take(kBig * 2 - 100, counted));  // a little slack
    EXPECT_EQ(kBig * 2, counted);
    EXPECT_EQ(0u, pool.bytes());
    budget.release(kBig * 4 + kBig / 4);
    ::operator delete(exact);
    ::operator delete(larger);
}

TEST(BlockPool, SmallBlocksStayTheCallers) {
    MemoryBudget budget;
    BlockPool pool(budget);
    void* small = counted_block(budget, kBig - 1);
    EXPECT_FALSE(pool.give(small, kBig - 1));
    size_t counted = 0;
    EXPECT_EQ(nullptr, pool.take(kBig - 1, counted));
    EXPECT_EQ(0u, pool.blocks());
    budget.release(kBig - 1);
    ::operator delete(small);
}

TEST(BlockPool, KeepsAtMostItsCountDroppingTheOldestFirst) {
    MemoryBudget budget;
    BlockPool pool(budget);
    for (size_t i = 0; i <= BlockPool::kMaxBlocks; ++i)
        pool.give(counted_block(budget, kBig + i * 8), kBig + i * 8);
    EXPECT_EQ(BlockPool::kMaxBlocks, pool.blocks());
    EXPECT_EQ(pool.bytes(), budget.used());
    size_t counted = 0;
    void* newest = pool.take(kBig + BlockPool::kMaxBlocks * 8, counted);
    EXPECT_NE(nullptr, newest);
    // The first given went back to the allocator: the best fit for its
    // size is now its neighbour.
    void* next = pool.take(kBig, counted);
    EXPECT_EQ(kBig + 8, counted);
    ::operator delete(newest);
    ::operator delete(next);
    budget.release(2 * kBig + BlockPool::kMaxBlocks * 8 + 8);
    pool.clear();
    EXPECT_EQ(0u, budget.used());
}

// The pool never makes a reservation fail that would pass without it.
TEST(BlockPool, ARefusedReservationEmptiesThePoolFirst) {
    MemoryBudget budget(kBig * 4);
    BlockPool pool(budget);
    pool.give(counted_block(budget, kBig * 3), kBig * 3);
    EXPECT_EQ(uint64_t(kBig * 4), budget.available());
    EXPECT_TRUE(budget.try_reserve(kBig));  // fits beside the kept block
    EXPECT_EQ(1u, pool.blocks());
    EXPECT_TRUE(budget.try_reserve(kBig * 2));
    EXPECT_EQ(0u, pool.blocks());
    EXPECT_EQ(uint64_t(kBig * 3), budget.used());
    EXPECT_FALSE(budget.try_reserve(kBig * 2));
    EXPECT_EQ(uint64_t(kBig * 3), budget.used());
}

TEST(BlockPool, GivesEverythingBackWhenItEnds) {
    MemoryBudget budget;
    {
        BlockPool pool(budget);
        pool.give(counted_block(budget, kBig), kBig);
        pool.give(counted_block(budget, kBig * 2), kBig * 2);
    }
    EXPECT_EQ(0u, budget.used());
    EXPECT_EQ(nullptr, budget.pool());
}

}  // namespace
}  // namespace Quillmark
