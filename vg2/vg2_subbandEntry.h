// One directory entry: the dither phases and block count of a subband, its
// place in the file and, in cache mode, the blocks read so far.
#ifndef VG2_SUBBANDENTRY_H
#define VG2_SUBBANDENTRY_H

#include <cstdint>
#include <memory>

#include "qm_byteOrder.h"

namespace Quillmark {

class VG2Block;

class VG2SubbandHeader {
public:
    VG2SubbandHeader(int32_t dither_x_phase, int32_t dither_y_phase, int32_t block_count)
        : dither_x_phase_(dither_x_phase), dither_y_phase_(dither_y_phase), block_count_(block_count) {}
    virtual ~VG2SubbandHeader();

    // Sign-extended from the file's bytes.
    int32_t dither_x_phase() const { return dither_x_phase_; }
    int32_t dither_y_phase() const { return dither_y_phase_; }
    int32_t block_count() const { return block_count_; }

private:
    int32_t dither_x_phase_;
    int32_t dither_y_phase_;
    int32_t block_count_;
};

class VG2SubbandEntry : public VG2SubbandHeader {
public:
    VG2SubbandEntry(int32_t dither_x_phase, int32_t dither_y_phase, int32_t block_count, int32_t file_offset);
    ~VG2SubbandEntry() override;

    int32_t file_offset() const { return file_offset_; }
    // (x phase, y phase).
    ValuePair dither_phases() const { return ValuePair(dither_x_phase(), dither_y_phase()); }

    // Takes ownership of the block, kept under its index until the entry
    // goes; a block already cached there is replaced.
    void cache_block(VG2Block* block);
    // Null for a block not cached yet (and for an index outside the entry).
    VG2Block* cached_block(int32_t index) const;
    // True once the first block is cached.
    bool has_cache() const { return cached_ != nullptr; }

private:
    int32_t file_offset_;
    std::unique_ptr<std::unique_ptr<VG2Block>[]> cached_;
};

}  // namespace Quillmark

#endif
