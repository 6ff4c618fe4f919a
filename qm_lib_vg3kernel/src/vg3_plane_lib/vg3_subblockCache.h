#ifndef VG3_SUBBLOCKCACHE_H
#define VG3_SUBBLOCKCACHE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vg3_planeRecord.h"
#include "vg3_status.h"

namespace Quillmark {

class SubblockCache {
public:
    virtual ~SubblockCache();
    // An owned copy of the key's record.
    virtual VG3Status get(const SubblockKey& key, PlaneRecord& out) = 0;
    virtual VG3Status put(const SubblockKey& key, const PlaneRecord& record) = 0;
    virtual bool has(const SubblockKey& key) const = 0;
};

// The records of one subblock position: consecutive keys of a subblock read
// the file once, a key of another position drops them.
class VG3SubblockCache : public SubblockCache {
public:
    VG3SubblockCache(uint16_t band_count, uint8_t plane_count);
    ~VG3SubblockCache() override;

    VG3Status get(const SubblockKey& key, PlaneRecord& out) override;
    VG3Status put(const SubblockKey& key, const PlaneRecord& record) override;
    bool has(const SubblockKey& key) const override;
    // Payload bytes of the key's record; 0 when it is not held.
    uint32_t length(const SubblockKey& key) const { return has(key) ? records_[slot(key)].length : 0; }

    // Takes the position's records over (band count x plane count slots,
    // component-major); the source slots lose their ownership.
    VG3Status put_all(const SubblockKey& position, const std::vector<uint8_t>& present,
                      std::vector<PlaneRecord>& records);
    void switch_position(const SubblockKey& key);
    // Releases the records and holds no position.
    void drop();
    bool holds_position(const SubblockKey& key) const {
        return key.subband == subband_ && key.subblock == subblock_;
    }

private:
    void clear();
    bool in_range(const SubblockKey& key) const {
        return key.component < band_count_ && key.plane < plane_count_;
    }
    size_t slot(const SubblockKey& key) const { return size_t(key.component) * plane_count_ + key.plane; }

    uint16_t band_count_;
    uint8_t plane_count_;
    uint8_t subband_ = 255;
    uint32_t subblock_ = 0xFFFFFFFFu;
    std::vector<uint8_t> present_;
    std::vector<PlaneRecord> records_;
};

} // namespace Quillmark

#endif
