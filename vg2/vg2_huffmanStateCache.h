// Where the Huffman decode of each sub-block stopped, kept between the strips
// of one decode so that every segment is read once.
#ifndef VG2_HUFFMANSTATECACHE_H
#define VG2_HUFFMANSTATECACHE_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "qm_memoryBudget.h"
#include "vg2_huffmanTable.h"

namespace Quillmark {

struct VG2SubblockKey {
    int32_t band = 0;
    int32_t block = 0;
    int32_t leaf = 0;
    int32_t subblock = 0;

    bool operator==(const VG2SubblockKey& o) const {
        return band == o.band && block == o.block && leaf == o.leaf && subblock == o.subblock;
    }
};

struct VG2SubblockKeyHash {
    size_t operator()(const VG2SubblockKey& k) const;
};

// What one stored state costs the budget: key, state, the node's link and
// hash, and its share of the bucket array.
constexpr uint64_t HUFFMAN_CACHE_ENTRY_BYTES = 64;

// One state per key, found by hash: the decode looks up one key per
// sub-block and strip, which a list would make quadratic in the sub-blocks.
class HuffmanStateCache {
public:
    HuffmanStateCache() = default;
    HuffmanStateCache(const HuffmanStateCache&) = delete;
    HuffmanStateCache& operator=(const HuffmanStateCache&) = delete;
    ~HuffmanStateCache();

    // Every state stored from now on counts against the budget; a state
    // that would pass it raises the memory allocation error.
    void set_memory_budget(MemoryBudget* budget) { budget_ = budget; }

    // The stored state, or null.
    const HuffmanState* find(const VG2SubblockKey& key) const;
    // Stores a copy of the state, replacing one stored for the key.
    void insert(const VG2SubblockKey& key, const HuffmanState& state);
    // Removes the key's state; nothing when there is none.
    void erase(const VG2SubblockKey& key);
    void clear();
    size_t size() const { return states_.size(); }

private:
    using Map = std::unordered_map<VG2SubblockKey, HuffmanState, VG2SubblockKeyHash>;
    Map states_;
    MemoryBudget* budget_ = nullptr;
    // Entries counted against budget_.
    uint64_t counted_ = 0;
};

}  // namespace Quillmark

#endif
