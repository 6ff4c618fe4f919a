#ifndef VG3_PASSLIST_H
#define VG3_PASSLIST_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vg3_planeRecord.h"
#include "vg3_status.h"

namespace Quillmark {

inline constexpr int PASS_LIST_PLANES = 32;
inline constexpr uint8_t NO_PLANE = 255;

// The plane records of one band of a subblock, filled in plane order.
class PassList {
public:
    PassList() = default;
    PassList(const PassList&) = delete;
    PassList& operator=(const PassList&) = delete;
    ~PassList();

    // Accepts only the plane after the last stored one. With move_ownership
    // an owning record hands its buffer over (its owns bit is cleared).
    bool put(uint8_t plane, PlaneRecord& record, bool move_ownership);
    // The slot of a stored plane, null beyond the last stored one.
    const PlaneRecord* get(uint8_t plane) const;
    uint8_t first_present() const;
    uint8_t last_stored() const { return last_stored_; }

private:
    PlaneRecord slots_[PASS_LIST_PLANES];
    uint8_t last_stored_ = NO_PLANE;
};

// One pass list per band.
class PassListSet {
public:
    explicit PassListSet(uint16_t band_count);

    uint16_t band_count() const { return uint16_t(lists_.size()); }
    // Drops the band's previous list and gives a new empty one.
    PassList& replace(uint16_t band);
    // Null when the band has no list yet.
    const PassList* get(uint16_t band) const { return band < lists_.size() ? lists_[band].get() : nullptr; }

private:
    std::vector<std::unique_ptr<PassList>> lists_;
};

class PlaneStoreClient;

// Fills the pass list of every band of one subblock from the plane store:
// the planes up to the last one of the first unbroken run of present
// planes. Planes at or above the tile's plane count count as absent.
VG3Status collect_pass_records(PlaneStoreClient& client, uint8_t subband, uint32_t subblock, PassListSet& passes);

} // namespace Quillmark

#endif
