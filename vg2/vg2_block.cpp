/*
 * Owns the coded bands of one block in a fixed array of slots, each null until a band is set.
 */
#include "vg2_block.h"

#include "vg2_codedBand.h"

namespace Quillmark {

VG2Block::VG2Block(VG2Container* container, int32_t band_count)
    : container_(container),
      index_(0),
      band_count_(band_count > 0 ? band_count : 0),
      bands_(new std::unique_ptr<VG2CodedBand>[size_t(band_count_ > 0 ? band_count_ : 1)]) {}

VG2Block::~VG2Block() = default;

VG2CodedBand* VG2Block::band(int32_t i) const {
    if (i < 0 || i >= band_count_) return nullptr;
    return bands_[i].get();
}

void VG2Block::set_band(int32_t i, VG2CodedBand* band) {
    // Owned before the index is tested, so a band given for a bad index is deleted.
    std::unique_ptr<VG2CodedBand> owned(band);
    if (i < 0 || i >= band_count_) return;
    bands_[i] = std::move(owned);
}

}  // namespace Quillmark
