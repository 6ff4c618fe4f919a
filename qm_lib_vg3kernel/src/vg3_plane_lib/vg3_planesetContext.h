#ifndef VG3_PLANESETCONTEXT_H
#define VG3_PLANESETCONTEXT_H

#include <memory>

#include "vg3_memoryBudget.h"
#include "vg3_status.h"

namespace Quillmark {

class PlaneStore;
class PlaneStoreClient;
class VG3FilePlaneStore;
class VG3ImageInfo;
class VG3ImageInfoRecord;
class VG3PlaneDataReader;
class VG3PlanesetPacket;

// Per tile: the planeset packet, a copy of the tile's record with the
// packet's order and storage, the plane data reader and the plane index.
class VG3PlanesetContextBase {
public:
    explicit VG3PlanesetContextBase(VG3ImageInfo* info);
    virtual ~VG3PlanesetContextBase();
    virtual VG3Status initialize();
    // A new client over the store; the caller owns it. Null on failure.
    virtual PlaneStoreClient* create_plane_store_client() = 0;

    const VG3ImageInfoRecord* record() const { return record_.get(); }
    VG3PlanesetPacket* planeset_packet() const { return packet_; }
    VG3ImageInfo* image_info() const { return info_; }

    VG3PlanesetContextBase(const VG3PlanesetContextBase&) = delete;
    VG3PlanesetContextBase& operator=(const VG3PlanesetContextBase&) = delete;

protected:
    VG3ImageInfo* info_;
    PlaneStore* plane_store_ = nullptr;
    VG3PlaneDataReader* plane_reader_ = nullptr;
    std::unique_ptr<VG3ImageInfoRecord> record_;
    VG3PlanesetPacket* packet_ = nullptr;  // owned by the packet database
};

class VG3PlanesetContext : public VG3PlanesetContextBase {
public:
    explicit VG3PlanesetContext(VG3ImageInfo* info);
    ~VG3PlanesetContext() override;
    // Opens the planeset and builds the plane index (once).
    VG3Status initialize() override;
    // Clients count their records against the context's budget until they
    // are given another.
    PlaneStoreClient* create_plane_store_client() override;

    // The plane index counts against this budget: the context's own, or
    // one shared with the decode it serves (before initialize only,
    // VG3_INVALID_STATE after; it must outlive the context).
    MemoryBudget& memory_budget() { return *budget_; }
    VG3Status share_memory_budget(MemoryBudget* budget);

private:
    MemoryBudget own_budget_;
    MemoryBudget* budget_ = &own_budget_;
    VG3FilePlaneStore* store_ = nullptr;
    VG3PlaneDataReader* reader_ = nullptr;
    bool initialized_ = false;
};

} // namespace Quillmark

#endif
