/*
 * Turns the budget's true-or-false answers into the kit's memory allocation error, for callers
 * that cannot go on after a refusal.
 */
#include "qm_memoryBudget.h"

#include "qm_exception.h"

namespace Quillmark {

void raise_out_of_memory() { throw Exception(message_text(message_id(1, 93))); }

void MemoryBudget::reserve(uint64_t bytes) {
    if (!try_reserve(bytes)) raise_out_of_memory();
}

void MemoryBudget::resize(uint64_t old_bytes, uint64_t new_bytes) {
    if (!try_resize(old_bytes, new_bytes)) raise_out_of_memory();
}

}  // namespace Quillmark
