// The kit's memory budget as the VG3 kernel sees it: the same counting,
// answering with statuses instead of raising.
#ifndef VG3_MEMORY_BUDGET_H
#define VG3_MEMORY_BUDGET_H

#include <cstdint>

#include "qm_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_workBudget.h"

namespace Quillmark {

constexpr uint64_t VG3_MEMORY_BUDGET = MEMORY_BUDGET;

// Hides the raising reserve and resize of the base; through a MemoryBudget
// reference (a VG2 decode inside a mosaic) the same budget raises.
class VG3MemoryBudget : public MemoryBudget {
public:
    explicit VG3MemoryBudget(uint64_t limit = VG3_MEMORY_BUDGET) : MemoryBudget(limit) {}

    // Counts the bytes, or answers VG3_OUT_OF_MEMORY and counts nothing.
    VG3Status reserve(uint64_t bytes) { return try_reserve(bytes) ? VG3_OK : VG3_OUT_OF_MEMORY; }
    // Moves a holding from old_bytes to new_bytes; on refusal the old stays.
    VG3Status resize(uint64_t old_bytes, uint64_t new_bytes) {
        return try_resize(old_bytes, new_bytes) ? VG3_OK : VG3_OUT_OF_MEMORY;
    }

    // The pass work of the decode, shared as the memory is.
    VG3WorkBudget& work() { return work_; }

private:
    VG3WorkBudget work_;
};

}  // namespace Quillmark

#endif
