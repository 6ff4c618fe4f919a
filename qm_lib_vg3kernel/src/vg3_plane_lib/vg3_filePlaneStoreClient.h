#ifndef VG3_FILEPLANESTORECLIENT_H
#define VG3_FILEPLANESTORECLIENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vg3_planeStoreClient.h"

namespace Quillmark {

class VG3FilePlaneStore;
class VG3PlaneDataReader;
class VG3SubblockCache;

// A client keeps band count x plane count record slots; tiles with more
// are refused when the planeset is opened.
inline constexpr uint32_t VG3_MAX_POSITION_SLOTS = 1u << 16;

class VG3FilePlaneStoreClient : public PlaneStoreClient {
public:
    // Takes the reader and the cache over; the store is borrowed.
    VG3FilePlaneStoreClient(VG3FilePlaneStore* store, VG3PlaneDataReader* reader, VG3SubblockCache* cache);
    ~VG3FilePlaneStoreClient() override;

    VG3Status has_record(bool& present, const SubblockKey& key) override;
    VG3Status get_record(const SubblockKey& key, PlaneRecord& out) override;

    // Payload bytes counted now: the cached position's records and the
    // copies handed out of it and of the position before.
    uint64_t held_bytes() const { return cached_bytes_ + copies_ + earlier_copies_; }

private:
    VG3Status load(const SubblockKey& key);
    void give_back(uint64_t& bytes);

    VG3FilePlaneStore* file_store_;
    std::unique_ptr<VG3PlaneDataReader> reader_;
    std::unique_ptr<VG3SubblockCache> owned_cache_;
    std::vector<uint8_t> present_;
    std::vector<PlaneRecord> records_;
    // Slots of the cached position with a copy counted in copies_.
    std::vector<uint8_t> copied_;
    uint64_t cached_bytes_ = 0;
    uint64_t copies_ = 0;
    uint64_t earlier_copies_ = 0;
};

} // namespace Quillmark

#endif
