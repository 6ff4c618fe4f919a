/*
 * Produces the sequence of keys of a tile's plane records. SubblockWalker counts plane and
 * component itself and passes whole subblock steps to one of three iterators, which pick the
 * subband and subblock. A walk needs attach(), then reset(), then advance(); before reset() a
 * newly attached iterator still stands on the end marker. The iterators keep a pointer to the
 * record, so it must outlive them.
 */
#include "vg3_subblockIter.h"

#include "qm_exception.h"
#include "vg3_imageInfoRecord.h"

namespace Quillmark {

SubblockIterator::SubblockIterator() : key_(SubblockKey::end_marker()) {}
SubblockIterator::~SubblockIterator() = default;

// ---- ordered

OrderedSubblockIterator::OrderedSubblockIterator() = default;
OrderedSubblockIterator::~OrderedSubblockIterator() = default;

bool OrderedSubblockIterator::attach(const VG3ImageInfoRecord& record) {
    const int32_t kind = record.transform_kind();
    if (kind == 2 || kind == 4) throw UnimplementedException("vg3_subblockIter", 55);
    if (kind != 0 && kind != 3) return false;
    // The order is defined only where every subband has samples.
    for (uint32_t b = 0; b < record.subband_count(); ++b)
        if (record.subband(b).width == 0 || record.subband(b).height == 0) return false;
    // The order and record_ are set together at the end, so a refused attach leaves both as they
    // were, and locate() needs to test record_ alone.
    order_.reset(new SubblockOrder(record.subblock_size(), record.level_count(), record.height(), record.width()));
    record_ = &record;
    return true;
}

// Clearing all four fields matters after a finished walk: locate() writes only subband and
// subblock for a valid position, so the end marker's other two would remain.
void OrderedSubblockIterator::reset() {
    key_ = SubblockKey{0, 0, 0, 0};
    linear_ = 0;
    advance(0);
}

void OrderedSubblockIterator::advance(uint32_t count) {
    // linear_ has 64 bits so that a step of 2^32 - 1 cannot wrap back to a valid position.
    linear_ += count;
    locate();
}

void OrderedSubblockIterator::locate() {
    if (record_ == nullptr || linear_ >= record_->subblock_total()) {
        key_ = SubblockKey::end_marker();
        return;
    }
    uint32_t subband = 0, row = 0, column = 0;
    // A position outside the record's table would address no store slot.
    if (!order_->from_index(uint32_t(linear_), subband, row, column) || subband >= record_->subband_count() ||
        row >= record_->subband(subband).subblock_rows || column >= record_->subband(subband).subblock_columns) {
        key_ = SubblockKey::end_marker();
        return;
    }
    key_.subband = uint8_t(subband);
    key_.subblock = record_->subblock_index(subband, row, column);
}

// ---- forward and backward

bool ForwardSubblockIterator::attach(const VG3ImageInfoRecord& record) {
    record_ = &record;
    subband_count_ = record.subband_count();
    return true;
}

uint32_t ForwardSubblockIterator::subblock_count(uint32_t subband) const {
    const VG3SubbandInfo& info = record_->subband(subband);
    return uint32_t(info.subblock_rows) * info.subblock_columns;
}

// The subband is signed so that the backward walk can step below 0 and leave the loop.
void ForwardSubblockIterator::settle(int32_t subband) {
    // Subbands without subblocks hold no position of the walk.
    for (; subband >= 0 && subband < subband_count_; subband += direction_) {
        if (subblock_count(uint32_t(subband)) != 0) {
            key_.subband = uint8_t(subband);
            key_.subblock = 0;
            return;
        }
    }
    key_ = SubblockKey::end_marker();
}

void ForwardSubblockIterator::reset() {
    key_ = SubblockKey{0, 0, 0, 0};
    if (record_ == nullptr) {
        key_ = SubblockKey::end_marker();
        return;
    }
    settle(0);
}

void ForwardSubblockIterator::advance(uint32_t count) {
    // Jumps through whole subbands, so a large skip costs one step per subband.
    while (count != 0 && !key_.is_end()) {
        // At subblock 4 of 6, a step of 5 uses 2 to leave the subband and goes on from subblock 0
        // of the next with 3 left.
        const uint32_t left = subblock_count(key_.subband) - key_.subblock;
        if (count < left) {
            key_.subblock += count;
            return;
        }
        count -= left;
        settle(int32_t(key_.subband) + direction_);
    }
}

void BackwardSubblockIterator::reset() {
    key_ = SubblockKey{0, 0, 0, 0};
    if (record_ == nullptr || subband_count_ == 0) {
        key_ = SubblockKey::end_marker();
        return;
    }
    settle(int32_t(subband_count_) - 1);
}

SubblockIterator* create_subblock_iterator(uint8_t order_type) {
    switch (order_type) {
    case SUBBLOCK_ORDER_LINEAR: return new OrderedSubblockIterator;
    case SUBBLOCK_ORDER_FORWARD: return new ForwardSubblockIterator;
    case SUBBLOCK_ORDER_BACKWARD: return new BackwardSubblockIterator;
    default: return nullptr;
    }
}

// ---- walker

SubblockWalker::SubblockWalker() = default;
SubblockWalker::~SubblockWalker() = default;

bool SubblockWalker::attach(const VG3ImageInfoRecord& record, uint8_t order_type) {
    iterator_.reset(create_subblock_iterator(order_type));
    // Only an iterator that attached is kept, so a null iterator_ stands for no walk and at_end()
    // reports it as ended.
    if (!iterator_ || !iterator_->attach(record)) {
        iterator_.reset();
        return false;
    }
    band_count_ = record.band_count();
    plane_count_ = record.plane_count();
    return true;
}

void SubblockWalker::reset() {
    if (iterator_) iterator_->reset();
    component_ = 0;
    plane_ = 0;
}

// Adds count to a mixed-radix number of plane, component and subblock. With 8 planes and 3 bands,
// 5 steps from component 2, plane 6 give d = 11: plane 3, carry 1; then e = 3: component 0 and one
// subblock step.
void SubblockWalker::advance(uint64_t count) {
    if (!iterator_ || plane_count_ == 0 || band_count_ == 0) return;
    const uint64_t d = count + plane_;
    // Steps of a real walk fit in 32 bits, where division is cheap on every
    // target; the 64-bit path gives the same result for the rest.
    const bool narrow = d <= 0xFFFFFFFFu;
    const uint8_t plane = narrow ? uint8_t(uint32_t(d) % plane_count_) : uint8_t(d % plane_count_);
    const uint64_t q = narrow ? uint32_t(d) / plane_count_ : d / plane_count_;
    uint16_t component = component_;
    if (q != 0) {
        const uint64_t e = q + component_;
        const bool narrow_e = e <= 0xFFFFFFFFu;
        component = narrow_e ? uint16_t(uint32_t(e) % band_count_) : uint16_t(e % band_count_);
        const uint64_t p = narrow_e ? uint32_t(e) / band_count_ : e / band_count_;
        // No walk has 2^32 positions: a larger step ends it all the same.
        if (p != 0) iterator_->advance(p > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(p));
        // At the end component_ and plane_ keep their old values; key() then returns the end
        // marker and does not use them.
        if (iterator_->key().is_end()) return;
    }
    component_ = component;
    plane_ = plane;
}

SubblockKey SubblockWalker::key() const {
    if (at_end()) return SubblockKey::end_marker();
    SubblockKey k = iterator_->key();
    k.component = component_;
    k.plane = plane_;
    return k;
}

} // namespace Quillmark
