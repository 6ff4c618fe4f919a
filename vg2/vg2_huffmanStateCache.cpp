/*
 * Stores Huffman states by key and, when a budget is set, charges it a fixed amount per new entry.
 * insert reserves before it adds to the map and gives the reservation back if no entry was added;
 * counted_ tells erase and clear how much to release.
 */
#include "vg2_huffmanStateCache.h"

namespace Quillmark {

size_t VG2SubblockKeyHash::operator()(const VG2SubblockKey& k) const {
    // 64-bit mix of the four fields; sub-block and block indices vary most.
    uint64_t h = uint32_t(k.subblock);
    h = h * 0x9E3779B97F4A7C15ull ^ uint32_t(k.block);
    h = h * 0x9E3779B97F4A7C15ull ^ uint32_t(k.leaf);
    h = h * 0x9E3779B97F4A7C15ull ^ uint32_t(k.band);
    // Folds the high bits down, so that buckets picked from the low bits depend on them too.
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return size_t(h);
}

const HuffmanState* HuffmanStateCache::find(const VG2SubblockKey& key) const {
    const auto it = states_.find(key);
    return it == states_.end() ? nullptr : &it->second;
}

HuffmanStateCache::~HuffmanStateCache() { clear(); }

void HuffmanStateCache::insert(const VG2SubblockKey& key, const HuffmanState& state) {
    if (!budget_) {
        states_[key] = state;
        return;
    }
    // Counted before the node is made; one look-up for both cases.
    if (!budget_->try_reserve(HUFFMAN_CACHE_ENTRY_BYTES)) {
        const auto it = states_.find(key);
        // Replacing a state adds no entry, so a full budget fails only a new key.
        if (it == states_.end()) raise_out_of_memory();
        it->second = state;
        return;
    }
    std::pair<Map::iterator, bool> placed;
    try {
        placed = states_.try_emplace(key, state);
    } catch (...) {
        budget_->release(HUFFMAN_CACHE_ENTRY_BYTES);
        throw;
    }
    if (placed.second) {
        ++counted_;
    } else {
        budget_->release(HUFFMAN_CACHE_ENTRY_BYTES);
        placed.first->second = state;
    }
}

void HuffmanStateCache::erase(const VG2SubblockKey& key) {
    // A cache that never had a budget has counted_ at 0 and returns here, before budget_ is used.
    if (states_.erase(key) == 0 || counted_ == 0) return;
    budget_->release(HUFFMAN_CACHE_ENTRY_BYTES);
    --counted_;
}

void HuffmanStateCache::clear() {
    states_.clear();
    if (budget_) budget_->release(counted_ * HUFFMAN_CACHE_ENTRY_BYTES);
    counted_ = 0;
}

}  // namespace Quillmark
