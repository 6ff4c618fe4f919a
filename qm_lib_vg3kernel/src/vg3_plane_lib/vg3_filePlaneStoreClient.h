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

private:
    VG3Status load(const SubblockKey& key);

    VG3FilePlaneStore* file_store_;
    std::unique_ptr<VG3PlaneDataReader> reader_;
    std::unique_ptr<VG3SubblockCache> owned_cache_;
    std::vector<uint8_t> present_;
    std::vector<PlaneRecord> records_;
};

} // namespace Quillmark

#endif
