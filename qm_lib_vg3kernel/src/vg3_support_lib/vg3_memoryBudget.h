// The memory one open file, or one decode, may hold. Sizes come from the
// file, and a file of a few hundred bytes can declare tiles whose honest
// decode needs gigabytes: every allocation sized from file data is counted
// against a budget before it is made, and past the budget the answer is
// VG3_OUT_OF_MEMORY instead of the allocation.
#ifndef VG3_MEMORY_BUDGET_H
#define VG3_MEMORY_BUDGET_H

#include <cstdint>

#include "vg3_status.h"

namespace Quillmark {

// Per open file (packet database, plane index and plane records) and per
// decode (block cache, line and strip buffers), each on its own. The 32-bit
// module shares its address space with the host.
#if UINTPTR_MAX <= 0xFFFFFFFFu
constexpr uint64_t VG3_MEMORY_BUDGET = 512ull << 20;
#else
constexpr uint64_t VG3_MEMORY_BUDGET = 1024ull << 20;
#endif

class VG3MemoryBudget {
public:
    explicit VG3MemoryBudget(uint64_t limit = VG3_MEMORY_BUDGET) : limit_(limit), used_(0) {}

    // Counts the bytes, or answers VG3_OUT_OF_MEMORY and counts nothing.
    VG3Status reserve(uint64_t bytes) {
        if (bytes > limit_ - used_) return VG3_OUT_OF_MEMORY;
        used_ += bytes;
        return VG3_OK;
    }
    void release(uint64_t bytes) { used_ = bytes < used_ ? used_ - bytes : 0; }
    // Moves a holding from old_bytes to new_bytes; on refusal the old stays.
    VG3Status resize(uint64_t old_bytes, uint64_t new_bytes) {
        if (new_bytes <= old_bytes) {
            release(old_bytes - new_bytes);
            return VG3_OK;
        }
        return reserve(new_bytes - old_bytes);
    }

    // A holder that needs less lowers it; what is held stays counted.
    void set_limit(uint64_t limit) { limit_ = limit < used_ ? used_ : limit; }
    uint64_t limit() const { return limit_; }
    uint64_t used() const { return used_; }

private:
    uint64_t limit_;
    uint64_t used_;
};

}  // namespace Quillmark

#endif
