// Freed blocks kept for the next request of the same size. A strip decode
// takes and frees the same set of band buffers strip after strip; handing
// them back to the allocator makes every strip fault in fresh pages.
// Kept blocks stay counted on the budget the pool is attached to, so the
// budget still bounds what the pool holds; a reservation the budget would
// refuse empties the pool first.
#ifndef QM_BLOCK_POOL_H
#define QM_BLOCK_POOL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmark {

class MemoryBudget;

class BlockPool {
public:
    // Blocks kept at most; past it the longest kept goes back first.
    static constexpr size_t kMaxBlocks = 256;

    // Attaches itself to the budget for its lifetime.
    explicit BlockPool(MemoryBudget& budget);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Blocks come from ::operator new and are known by the bytes counted
    // for them on the budget; every holder lays its blocks out alike, so a
    // count stands for a block of that size.
    // Blocks below this go straight back: the allocator serves those from
    // memory already mapped.
    static constexpr size_t kMinBytes = size_t(1) << 16;

    // A kept block counted at bytes up to a quarter more than asked, now
    // the caller's with its count (set into counted), or null.
    void* take(size_t bytes, size_t& counted);
    // Keeps the block and its count, or answers false (for one below
    // kMinBytes, or when the list cannot grow): the block stays the caller's.
    bool give(void* block, size_t bytes);
    // Frees every kept block and gives its bytes back.
    void clear();

    size_t blocks() const { return kept_.size(); }
    uint64_t bytes() const { return bytes_; }

private:
    struct Kept {
        void* block;
        size_t bytes;
    };
    void free_kept(size_t i);

    MemoryBudget& budget_;
    std::vector<Kept> kept_;
    uint64_t bytes_;
};

}  // namespace Quillmark

#endif
