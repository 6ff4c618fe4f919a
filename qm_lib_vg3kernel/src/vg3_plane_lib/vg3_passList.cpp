/*
 * Builds, for each band of a subblock, an ordered list of plane records read from a plane store
 * client. Collection first probes which planes exist, then reads them in ascending order and puts
 * each into a fresh list, which takes over the buffer. A list frees what it owns when it is
 * replaced or destroyed.
 */
#include "vg3_passList.h"

#include <algorithm>

#include "vg3_imageInfoRecord.h"
#include "vg3_planeStoreClient.h"

namespace Quillmark {

PassList::~PassList() {
    for (PlaneRecord& r : slots_) r.release();
}

bool PassList::put(uint8_t plane, PlaneRecord& record, bool move_ownership) {
    const uint8_t expected = last_stored_ == NO_PLANE ? 0 : uint8_t(last_stored_ + 1);
    if (plane != expected || plane >= PASS_LIST_PLANES) return false;
    // An absent record still advances the order, so its slot stays in default state and the next
    // plane is accepted.
    last_stored_ = plane;
    if (!record.present()) return true;
    PlaneRecord& slot = slots_[plane];
    slot = record;
    if (move_ownership && record.owns_data()) {
        record.flags = uint8_t(record.flags & ~PlaneRecord::OWNS_DATA);
    } else {
        // Without a handover the slot merely borrows the data, so the caller must keep the buffer
        // alive as long as the list.
        slot.flags = uint8_t(slot.flags & ~PlaneRecord::OWNS_DATA);
    }
    return true;
}

const PlaneRecord* PassList::get(uint8_t plane) const {
    if (last_stored_ == NO_PLANE || plane > last_stored_) return nullptr;
    return &slots_[plane];
}

uint8_t PassList::first_present() const {
    if (last_stored_ == NO_PLANE) return NO_PLANE;
    for (int p = 0; p <= last_stored_; ++p)
        if (slots_[p].present()) return uint8_t(p);
    return NO_PLANE;
}

PassListSet::PassListSet(uint16_t band_count) : lists_(band_count) {}

PassList& PassListSet::replace(uint16_t band) {
    // Pointers into the band's old list dangle after this; band must be below band_count().
    lists_[band].reset(new PassList);
    return *lists_[band];
}

VG3Status collect_pass_records(PlaneStoreClient& client, uint8_t subband, uint32_t subblock, PassListSet& passes) {
    const VG3ImageInfoRecord* record = client.record();
    if (record == nullptr) return VG3_INVALID_STATE;
    const int planes = std::min<int>(PASS_LIST_PLANES, record->plane_count());
    for (uint16_t band = 0; band < passes.band_count(); ++band) {
        int first = -1, last = -1;
        for (int p = 0; p < planes; ++p) {
            bool present = false;
            const VG3Status status = client.has_record(present, SubblockKey{subblock, band, subband, uint8_t(p)});
            if (status != VG3_OK) return status;
            if (present) {
                if (first < 0) first = p;
                last = p;
            } else if (first >= 0) {
                break;
            }
        }
        PassList& list = passes.replace(band);
        // Starts at 0 because put() refuses gaps: with planes 2, 3 and 5 present, 0 to 3 are read.
        for (int p = 0; p <= last; ++p) {
            PlaneRecord r;
            const VG3Status status = client.read_record(SubblockKey{subblock, band, subband, uint8_t(p)}, r);
            if (status != VG3_OK) {
                r.release();
                return status;
            }
            list.put(uint8_t(p), r, true);
            r.release();  // a no-op unless the list refused it
        }
    }
    return VG3_OK;
}

} // namespace Quillmark
