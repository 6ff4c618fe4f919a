/*
 * Implements the budget operations that raise or touch the pool, which the header only
 * forward-declares; the raising forms wrap the try forms.
 */
#include "qm_memoryBudget.h"

#include "qm_blockPool.h"
#include "qm_exception.h"
#include "qm_messageIds.h"

namespace Quillmark {

void raise_out_of_memory() { throw Exception(message_text(kMsgMemoryAllocationError)); }

void MemoryBudget::reserve(uint64_t bytes) {
    if (!try_reserve(bytes)) raise_out_of_memory();
}

bool MemoryBudget::room_after_emptying_pool(uint64_t bytes) {
    if (pool_->bytes() == 0) return false;
    pool_->clear();
    // Reads used_ again because emptying the pool can have lowered it.
    return bytes <= limit_ - used_;
}

uint64_t MemoryBudget::pooled_bytes() const { return pool_->bytes(); }

void MemoryBudget::resize(uint64_t old_bytes, uint64_t new_bytes) {
    if (!try_resize(old_bytes, new_bytes)) raise_out_of_memory();
}

}  // namespace Quillmark
