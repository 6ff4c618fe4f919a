#include "vg2_subbandEntry.h"

#include "vg2_block.h"

namespace Quillmark {

VG2SubbandHeader::~VG2SubbandHeader() = default;

VG2SubbandEntry::VG2SubbandEntry(int32_t dither_x_phase, int32_t dither_y_phase, int32_t block_count,
                                 int32_t file_offset)
    : VG2SubbandHeader(dither_x_phase, dither_y_phase, block_count), file_offset_(file_offset) {}

VG2SubbandEntry::~VG2SubbandEntry() = default;

void VG2SubbandEntry::cache_block(VG2Block* block) {
    std::unique_ptr<VG2Block> owned(block);
    if (!owned || owned->index() < 0 || owned->index() >= block_count()) return;
    // The block count was checked against the stream's size when the
    // directory was read, so this array is bounded by the file.
    if (!cached_) cached_.reset(new std::unique_ptr<VG2Block>[size_t(block_count())]);
    cached_[owned->index()] = std::move(owned);
}

VG2Block* VG2SubbandEntry::cached_block(int32_t index) const {
    if (!cached_ || index < 0 || index >= block_count()) return nullptr;
    return cached_[index].get();
}

}  // namespace Quillmark
