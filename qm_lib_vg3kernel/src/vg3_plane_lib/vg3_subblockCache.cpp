/*
 * Holds the plane records of one subband and subblock at a time, in slots found by component and
 * plane. A put for another position first frees what is held; get() copies, so the caller's record
 * outlasts that. put_all() takes buffers over instead of copying them.
 */
#include "vg3_subblockCache.h"

namespace Quillmark {

SubblockCache::~SubblockCache() = default;

// With 32 planes, component 2, plane 5 lies in slot 2 * 32 + 5 = 69.
VG3SubblockCache::VG3SubblockCache(uint16_t band_count, uint8_t plane_count)
    : band_count_(band_count), plane_count_(plane_count), present_(size_t(band_count) * plane_count, 0),
      records_(size_t(band_count) * plane_count) {}

VG3SubblockCache::~VG3SubblockCache() { clear(); }

void VG3SubblockCache::clear() {
    for (size_t i = 0; i < records_.size(); ++i) {
        records_[i].release();
        records_[i] = PlaneRecord();
        present_[i] = 0;
    }
}

void VG3SubblockCache::switch_position(const SubblockKey& key) {
    if (key.subband == subband_ && key.subblock == subblock_) return;
    clear();
    subband_ = key.subband;
    subblock_ = key.subblock;
}

void VG3SubblockCache::drop() {
    clear();
    subband_ = 255;
    subblock_ = 0xFFFFFFFFu;
}

bool VG3SubblockCache::has(const SubblockKey& key) const {
    return key.subband == subband_ && key.subblock == subblock_ && in_range(key) && present_[slot(key)] != 0;
}

VG3Status VG3SubblockCache::get(const SubblockKey& key, PlaneRecord& out) {
    if (!has(key)) return VG3_INVALID_ARGUMENT;
    return out.copy_from(records_[slot(key)]) ? VG3_OK : VG3_OUT_OF_MEMORY;
}

VG3Status VG3SubblockCache::put(const SubblockKey& key, const PlaneRecord& record) {
    // Checked before switch_position(), so a bad key does not cost the held records.
    if (!in_range(key)) return VG3_INVALID_ARGUMENT;
    switch_position(key);
    if (!records_[slot(key)].copy_from(record)) return VG3_OUT_OF_MEMORY;
    present_[slot(key)] = 1;
    return VG3_OK;
}

VG3Status VG3SubblockCache::put_all(const SubblockKey& position, const std::vector<uint8_t>& present,
                                    std::vector<PlaneRecord>& records) {
    if (present.size() != present_.size() || records.size() != records_.size()) return VG3_INVALID_ARGUMENT;
    switch_position(position);
    for (size_t i = 0; i < records_.size(); ++i) {
        // switch_position() clears nothing when the position is already held, so old buffers are
        // freed here.
        records_[i].release();
        records_[i] = PlaneRecord();
        present_[i] = present[i];
        if (!present[i]) continue;
        records_[i] = records[i];
        // Cleared after the slot took the flags: two owners would free the buffer twice.
        records[i].flags = uint8_t(records[i].flags & ~PlaneRecord::OWNS_DATA);
    }
    return VG3_OK;
}

} // namespace Quillmark
