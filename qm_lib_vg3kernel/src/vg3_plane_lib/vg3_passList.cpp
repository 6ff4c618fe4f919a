#include "vg3_passList.h"

namespace Quillmark {

PassList::~PassList() {
    for (PlaneRecord& r : slots_) r.release();
}

bool PassList::put(uint8_t plane, PlaneRecord& record, bool move_ownership) {
    const uint8_t expected = last_stored_ == NO_PLANE ? 0 : uint8_t(last_stored_ + 1);
    if (plane != expected || plane >= PASS_LIST_PLANES) return false;
    last_stored_ = plane;
    if (!record.present()) return true;
    PlaneRecord& slot = slots_[plane];
    slot = record;
    if (move_ownership && record.owns_data()) {
        record.flags = uint8_t(record.flags & ~PlaneRecord::OWNS_DATA);
    } else {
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
    lists_[band].reset(new PassList);
    return *lists_[band];
}

} // namespace Quillmark
