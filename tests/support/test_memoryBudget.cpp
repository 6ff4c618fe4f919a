#include <gtest/gtest.h>

#include "qm_exception.h"
#include "qm_memoryBudget.h"

namespace Quillmark {
namespace {

TEST(MemoryBudget, CountsUpToItsLimitAndRefusesWithoutCounting) {
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.try_reserve(60));
    EXPECT_FALSE(budget.try_reserve(41));
    EXPECT_EQ(60u, budget.used());
    EXPECT_TRUE(budget.try_reserve(40));
    // A request near 2^64 must not wrap past the limit.
    budget.release(50);
    // 50 plus this request wraps to 49 in 64 bits, which would seem to fit under 100.
    EXPECT_FALSE(budget.try_reserve(~uint64_t(0)));
    EXPECT_EQ(50u, budget.used());
    // Growing a holding counts the difference; on refusal the old stays.
    EXPECT_TRUE(budget.try_resize(10, 60));
    EXPECT_FALSE(budget.try_resize(60, 101));
    EXPECT_EQ(100u, budget.used());
    EXPECT_TRUE(budget.try_resize(60, 0));
    EXPECT_EQ(40u, budget.used());
    // Releasing more than is held empties it.
    budget.release(1000);
    EXPECT_EQ(0u, budget.used());
}

TEST(MemoryBudget, ALoweredLimitNeverFallsBelowWhatIsHeld) {
    MemoryBudget budget;
    EXPECT_EQ(MEMORY_BUDGET, budget.limit());
    budget.reserve(500);
    budget.set_limit(100);
    // The limit stops at the 500 held, leaving no room for even one byte.
    EXPECT_EQ(500u, budget.limit());
    EXPECT_FALSE(budget.try_reserve(1));
}

TEST(MemoryBudget, RefusalsRaiseTheMemoryAllocationError) {
    MemoryBudget budget(10);
    for (int grow = 0; grow < 2; ++grow) {
        try {
            if (grow) budget.resize(0, 11); else budget.reserve(11);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ("[4][2095]Memory allocation error.", e.message());
        }
    }
    EXPECT_EQ(0u, budget.used());
}

TEST(MemoryBudget, AHoldFollowsItsBufferAndGivesItAllBackAtItsEnd) {
    MemoryBudget budget(100);
    {
        MemoryHold hold(&budget);
        hold.hold(30);
        // Replaces the 30 instead of adding to it, so 80 are counted, not 110.
        hold.hold(80);
        EXPECT_EQ(80u, budget.used());
        EXPECT_THROW(hold.hold(101), Exception);
        EXPECT_EQ(80u, hold.held());
        EXPECT_EQ(80u, budget.used());
        hold.hold(10);
        EXPECT_EQ(10u, budget.used());
    }
    EXPECT_EQ(0u, budget.used());
    // Without a budget the size is recorded but nothing limits it.
    MemoryHold uncounted;
    uncounted.hold(~uint64_t(0));
    EXPECT_EQ(~uint64_t(0), uncounted.held());
}

// The status form refuses as the raising one does, and a hold moved to
// another budget gives back what the first one counted.
TEST(MemoryBudget, AHoldAnswersFalseWhereItWouldRaiseAndMovesBetweenBudgets) {
    MemoryBudget first(100), second(50);
    {
        MemoryHold hold(&first);
        EXPECT_TRUE(hold.try_hold(60));
        EXPECT_FALSE(hold.try_hold(101));
        EXPECT_EQ(60u, hold.held());
        EXPECT_EQ(60u, first.used());
        hold.set_budget(&second);
        EXPECT_EQ(0u, first.used());
        EXPECT_EQ(0u, hold.held());
        EXPECT_FALSE(hold.try_hold(60));
        EXPECT_TRUE(hold.try_hold(50));
        EXPECT_EQ(50u, second.used());
        EXPECT_EQ(&second, hold.budget());
    }
    EXPECT_EQ(0u, second.used());
}

}  // namespace
}  // namespace Quillmark
