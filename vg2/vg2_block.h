// A block of a subband: its rectangle in the subband's coordinates and the
// coded data of each band.
#ifndef VG2_BLOCK_H
#define VG2_BLOCK_H

#include <cstdint>
#include <memory>

#include "qm_geometry.h"

namespace Quillmark {

class VG2CodedBand;
class VG2Container;

class VG2Block {
public:
    VG2Block(VG2Container* container, int32_t band_count);
    ~VG2Block();
    VG2Block(const VG2Block&) = delete;
    VG2Block& operator=(const VG2Block&) = delete;

    VG2Container* container() const { return container_; }
    void set_index(int32_t index) { index_ = index; }
    int32_t index() const { return index_; }
    // Inclusive, z0 = z1 = 0 once read; empty before.
    const Region& region() const { return region_; }
    void set_region(const Region& region) { region_ = region; }

    int32_t band_count() const { return band_count_; }
    // Null outside 0 .. band_count() - 1.
    VG2CodedBand* band(int32_t i) const;
    // Takes ownership; deletes the band it replaces.
    void set_band(int32_t i, VG2CodedBand* band);

private:
    VG2Container* container_;
    int32_t index_;
    Region region_;
    int32_t band_count_;
    std::unique_ptr<std::unique_ptr<VG2CodedBand>[]> bands_;
};

}  // namespace Quillmark

#endif
