#ifndef VG3_PLANESTORECLIENT_H
#define VG3_PLANESTORECLIENT_H

#include "vg3_planeRecord.h"
#include "vg3_status.h"

namespace Quillmark {

class VG3ImageInfoRecord;
class MemoryBudget;
class PlaneStore;
class SubblockCache;

// Subband, subblock, component and plane all inside the record's bounds.
bool is_valid_subblock_key(const VG3ImageInfoRecord& record, const SubblockKey& key);

// By-key access to the plane records of one tile.
class PlaneStoreClient {
public:
    PlaneStoreClient(PlaneStore* store, SubblockCache* cache, const VG3ImageInfoRecord* record);
    virtual ~PlaneStoreClient();
    virtual VG3Status has_record(bool& present, const SubblockKey& key) = 0;
    // The record of the key as an owned copy, or a record that is not
    // present when the tile has none for it.
    virtual VG3Status get_record(const SubblockKey& key, PlaneRecord& out) = 0;

    // get_record behind the key check (VG3_INVALID_ARGUMENT).
    VG3Status read_record(const SubblockKey& key, PlaneRecord& out);
    const VG3ImageInfoRecord* record() const { return record_; }
    // The records the client reads and hands out count against it; before
    // the first read, and it must outlive the client. Null counts nothing.
    void set_memory_budget(MemoryBudget* budget) { budget_ = budget; }
    MemoryBudget* memory_budget() const { return budget_; }

    PlaneStoreClient(const PlaneStoreClient&) = delete;
    PlaneStoreClient& operator=(const PlaneStoreClient&) = delete;

protected:
    PlaneStore* store_;
    SubblockCache* cache_;
    const VG3ImageInfoRecord* record_;
    MemoryBudget* budget_ = nullptr;
};

} // namespace Quillmark

#endif
