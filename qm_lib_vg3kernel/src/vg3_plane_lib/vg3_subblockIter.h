#ifndef VG3_SUBBLOCKITER_H
#define VG3_SUBBLOCKITER_H

#include <cstdint>
#include <memory>

#include "vg3_planeRecord.h"
#include "vg3_subblockOrder.h"

namespace Quillmark {

class VG3ImageInfoRecord;

// Order types named by the planeset packet's flags byte.
inline constexpr uint8_t SUBBLOCK_ORDER_LINEAR = 1;
inline constexpr uint8_t SUBBLOCK_ORDER_BACKWARD = 2;
inline constexpr uint8_t SUBBLOCK_ORDER_FORWARD = 5;

// Walks the subblock positions of a tile. Sets subblock and subband of its
// key; the end marker sets all four fields.
class SubblockIterator {
public:
    SubblockIterator();
    virtual ~SubblockIterator();
    virtual bool attach(const VG3ImageInfoRecord& record) = 0;
    virtual void reset() = 0;
    virtual void advance(uint32_t count) = 0;

    const SubblockKey& key() const { return key_; }

protected:
    SubblockKey key_;
};

class OrderedSubblockIterator : public SubblockIterator {
public:
    OrderedSubblockIterator();
    ~OrderedSubblockIterator() override;
    // Transform kinds 0 and 3 have an order; 2 and 4 raise
    // UnimplementedException; other kinds, and records with an empty
    // subband, fail.
    bool attach(const VG3ImageInfoRecord& record) override;
    void reset() override;
    void advance(uint32_t count) override;

private:
    void locate();

    uint64_t linear_ = 0;
    const VG3ImageInfoRecord* record_ = nullptr;
    std::unique_ptr<SubblockOrder> order_;
};

// Subbands in ascending order, subblocks ascending within each.
class ForwardSubblockIterator : public SubblockIterator {
public:
    ForwardSubblockIterator() : direction_(1) {}
    bool attach(const VG3ImageInfoRecord& record) override;
    void reset() override;
    void advance(uint32_t count) override;

protected:
    explicit ForwardSubblockIterator(int32_t direction) : direction_(direction) {}
    // Subblock 0 of the first subband from this one on, in the walk's
    // direction, that has subblocks; else the end marker.
    void settle(int32_t subband);
    uint32_t subblock_count(uint32_t subband) const;

    const VG3ImageInfoRecord* record_ = nullptr;
    uint8_t subband_count_ = 0;
    int32_t direction_;
};

// Subbands in descending order, subblocks still ascending within each.
class BackwardSubblockIterator : public ForwardSubblockIterator {
public:
    BackwardSubblockIterator() : ForwardSubblockIterator(-1) {}
    void reset() override;
};

// A new iterator for order types 1, 5 and 2, null for any other.
SubblockIterator* create_subblock_iterator(uint8_t order_type);

// Keys of the plane record walk: plane fastest, then component, then
// subblock position in the order's sequence.
class SubblockWalker {
public:
    SubblockWalker();
    ~SubblockWalker();

    bool attach(const VG3ImageInfoRecord& record, uint8_t order_type);
    void reset();
    void advance(uint64_t count);

    // The iterator's position with the walker's component and plane, or
    // the end marker.
    SubblockKey key() const;
    bool at_end() const { return !iterator_ || iterator_->key().is_end(); }

private:
    std::unique_ptr<SubblockIterator> iterator_;
    uint16_t band_count_ = 0;
    uint8_t plane_count_ = 0;
    uint16_t component_ = 0;
    uint8_t plane_ = 0;
};

} // namespace Quillmark

#endif
