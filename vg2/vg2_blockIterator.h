// Iterators over the blocks of one entry: in file order, or through the
// tiled container's grid for the blocks that a region needs.
#ifndef VG2_BLOCKITERATOR_H
#define VG2_BLOCKITERATOR_H

#include <cstdint>

#include "qm_geometry.h"

namespace Quillmark {

class VG2Block;
class VG2Container;
class VG2TiledContainer;

class VG2BlockIterator {
public:
    // Keep the virtual operations in this order: it fixes the table layout.
    virtual ~VG2BlockIterator();
    virtual void start(int32_t entry, const Region& region) = 0;
    virtual void next() = 0;

    // The loaded block, or null when the iteration is over.
    VG2Block* current() const { return current_; }
    int32_t entry_index() const { return entry_; }

protected:
    VG2BlockIterator() : current_(nullptr), entry_(0) {}

    VG2Block* current_;
    int32_t entry_;
};

// Every block of the entry in file order; the region is not used.
class VG2EntryBlockIterator : public VG2BlockIterator {
public:
    explicit VG2EntryBlockIterator(VG2Container* container);
    ~VG2EntryBlockIterator() override;

    void start(int32_t entry, const Region& region) override;
    void next() override;

private:
    VG2Container* container_;
    int32_t next_index_;
    int32_t block_count_;
};

// The blocks that meet the region, x cells outer and y cells inner.
class VG2GridBlockIterator : public VG2BlockIterator {
public:
    explicit VG2GridBlockIterator(VG2TiledContainer* container);
    ~VG2GridBlockIterator() override;

    void start(int32_t entry, const Region& region) override;
    void next() override;

private:
    VG2TiledContainer* container_;
    Region region_;
    int32_t x_cells_;
    int32_t first_x_;
    int32_t last_x_;
    int32_t current_x_;
    int32_t y_cells_;
    int32_t first_y_;
    int32_t last_y_;
    int32_t current_y_;
};

}  // namespace Quillmark

#endif
