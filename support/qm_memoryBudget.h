// The memory one open file, or one decode, may hold. Sizes come from the
// file, and a file of a few hundred bytes can declare images whose honest
// decode needs gigabytes: every allocation sized from file data is counted
// against a budget before it is made, and past the budget the answer is the
// kit's memory allocation error instead of the allocation.
#ifndef QM_MEMORY_BUDGET_H
#define QM_MEMORY_BUDGET_H

#include <cstdint>

namespace Quillmark {

class BlockPool;

// Per open file and per decode, each on its own. The 32-bit module shares
// its address space with the host.
#if UINTPTR_MAX <= 0xFFFFFFFFu
constexpr uint64_t MEMORY_BUDGET = 512ull << 20;
#else
constexpr uint64_t MEMORY_BUDGET = 1024ull << 20;
#endif

// Raises the kit's memory allocation error. Never returns.
[[noreturn]] void raise_out_of_memory();

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit = MEMORY_BUDGET) : limit_(limit), used_(0) {}

    // Counts the bytes and answers true, or answers false and counts nothing.
    // Blocks a pool keeps are given back before a refusal.
    bool try_reserve(uint64_t bytes) {
        if (bytes > limit_ - used_ && !(pool_ && room_after_emptying_pool(bytes))) return false;
        used_ += bytes;
        return true;
    }
    void release(uint64_t bytes) { used_ = bytes < used_ ? used_ - bytes : 0; }
    // Moves a holding from old_bytes to new_bytes; on refusal the old stays.
    bool try_resize(uint64_t old_bytes, uint64_t new_bytes) {
        if (new_bytes <= old_bytes) {
            release(old_bytes - new_bytes);
            return true;
        }
        return try_reserve(new_bytes - old_bytes);
    }

    // The raising forms: as above, but a refusal raises "[4][2095]Memory
    // allocation error." and returns nothing.
    void reserve(uint64_t bytes);
    void resize(uint64_t old_bytes, uint64_t new_bytes);

    // A holder that needs less lowers it; what is held stays counted.
    void set_limit(uint64_t limit) { limit_ = limit < used_ ? used_ : limit; }
    uint64_t limit() const { return limit_; }
    uint64_t used() const { return used_; }
    // What a reservation can still have, the pool's blocks included.
    uint64_t available() const { return limit_ - used_ + (pool_ ? pooled_bytes() : 0); }

    // The pool that keeps blocks freed by holders on this budget (set by the
    // pool itself), or null when they go straight back.
    BlockPool* pool() const { return pool_; }
    void set_pool(BlockPool* pool) { pool_ = pool; }

private:
    bool room_after_emptying_pool(uint64_t bytes);
    uint64_t pooled_bytes() const;

    uint64_t limit_;
    uint64_t used_;
    BlockPool* pool_ = nullptr;
};

// One holding that changes size, such as a buffer that grows, given back
// when the hold ends. Without a budget nothing is counted.
class MemoryHold {
public:
    explicit MemoryHold(MemoryBudget* budget = nullptr) : budget_(budget), held_(0) {}
    ~MemoryHold() { release(); }
    MemoryHold(const MemoryHold&) = delete;
    MemoryHold& operator=(const MemoryHold&) = delete;

    // Counts on another budget from now on (null: none); what was held is
    // given back first.
    void set_budget(MemoryBudget* budget) {
        release();
        budget_ = budget;
    }
    MemoryBudget* budget() const { return budget_; }

    // Holds bytes instead of what was held and answers true, or answers
    // false past the budget and the old holding stays.
    bool try_hold(uint64_t bytes) {
        if (budget_ && !budget_->try_resize(held_, bytes)) return false;
        held_ = bytes;
        return true;
    }
    // As try_hold, but a refusal raises the memory allocation error.
    void hold(uint64_t bytes) {
        if (!try_hold(bytes)) raise_out_of_memory();
    }
    void release() {
        if (budget_) budget_->release(held_);
        held_ = 0;
    }
    // The bytes stay counted, for good, and are no longer this hold's.
    void detach() { held_ = 0; }
    uint64_t held() const { return held_; }

private:
    MemoryBudget* budget_;
    uint64_t held_;
};

}  // namespace Quillmark

#endif
