#include "qm_blockPool.h"

#include <new>

#include "qm_memoryBudget.h"

namespace Quillmark {

// The list grows only once blocks are given: a decoder that never frees a
// large block (an embedded file's tiny tiles, thousands of them open at
// once) holds no list at all.
BlockPool::BlockPool(MemoryBudget& budget) : budget_(budget), bytes_(0) { budget_.set_pool(this); }

BlockPool::~BlockPool() {
    clear();
    if (budget_.pool() == this) budget_.set_pool(nullptr);
}

void* BlockPool::take(size_t bytes, size_t& counted) {
    if (bytes < kMinBytes) return nullptr;
    // Best fit, the latest given first among equals: a strip asks for the
    // sizes the strip before it gave back, and the latest pages are the
    // likeliest still in cache. A little slack lets the last, shorter
    // strip reuse the others' buffers.
    const size_t most = bytes + bytes / 4;
    size_t best = kept_.size();
    for (size_t i = kept_.size(); i-- > 0;) {
        const size_t b = kept_[i].bytes;
        if (b < bytes || b > most) continue;
        if (best == kept_.size() || b < kept_[best].bytes) best = i;
        if (b == bytes) break;
    }
    if (best == kept_.size()) return nullptr;
    void* block = kept_[best].block;
    counted = kept_[best].bytes;
    kept_.erase(kept_.begin() + ptrdiff_t(best));
    bytes_ -= counted;
    return block;
}

bool BlockPool::give(void* block, size_t bytes) {
    if (!block || bytes < kMinBytes) return false;
    if (kept_.size() >= kMaxBlocks) free_kept(0);
    // Called while buffers are freed, destructors among them: a list that
    // cannot grow leaves the block to its caller.
    try {
        kept_.push_back(Kept{block, bytes});
    } catch (const std::bad_alloc&) {
        return false;
    }
    bytes_ += bytes;
    return true;
}

void BlockPool::clear() {
    while (!kept_.empty()) free_kept(kept_.size() - 1);
}

void BlockPool::free_kept(size_t i) {
    const Kept k = kept_[i];
    kept_.erase(kept_.begin() + ptrdiff_t(i));
    bytes_ -= k.bytes;
    budget_.release(k.bytes);
    ::operator delete(k.block);
}

}  // namespace Quillmark
