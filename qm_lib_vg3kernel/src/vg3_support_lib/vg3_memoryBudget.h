// The kit's memory budget as the VG3 kernel counts on it. The kernel
// answers with statuses: it takes the budget's status forms (try_reserve,
// try_resize, MemoryHold::try_hold) and never the raising ones, which
// belong to the callers that raise.
#ifndef VG3_MEMORY_BUDGET_H
#define VG3_MEMORY_BUDGET_H

#include <cstdint>

#include "qm_memoryBudget.h"

namespace Quillmark {

constexpr uint64_t VG3_MEMORY_BUDGET = MEMORY_BUDGET;

}  // namespace Quillmark

#endif
