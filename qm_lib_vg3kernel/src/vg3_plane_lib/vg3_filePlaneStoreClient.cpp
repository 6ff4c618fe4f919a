#include "vg3_filePlaneStoreClient.h"

#include "qm_exception.h"
#include "vg3_filePlaneStore.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_planeDataReader.h"
#include "vg3_subblockCache.h"

namespace Quillmark {

VG3FilePlaneStoreClient::VG3FilePlaneStoreClient(VG3FilePlaneStore* store, VG3PlaneDataReader* reader,
                                                 VG3SubblockCache* cache)
    : PlaneStoreClient(store, cache, &store->record()), file_store_(store), reader_(reader), owned_cache_(cache),
      present_(size_t(store->record().band_count()) * store->record().plane_count(), 0),
      records_(present_.size()) {}

VG3FilePlaneStoreClient::~VG3FilePlaneStoreClient() {
    for (PlaneRecord& r : records_) r.release();
}

VG3Status VG3FilePlaneStoreClient::load(const SubblockKey& key) {
    const VG3Status status = file_store_->load_position(key, *reader_, present_, records_);
    if (status != VG3_OK) return status;
    if (owned_cache_->put_all(key, present_, records_) != VG3_OK)
        throw UnimplementedException("vg3_filePlaneStoreClient", 155);
    return VG3_OK;
}

VG3Status VG3FilePlaneStoreClient::has_record(bool& present, const SubblockKey& key) {
    present = false;
    if (!is_valid_subblock_key(*record_, key)) return VG3_INVALID_ARGUMENT;
    if (!file_store_->has_record(key)) return VG3_OK;
    // Looks at the slot flag only: the records stay in the cache for the
    // reads that follow.
    if (!owned_cache_->holds_position(key)) {
        const VG3Status status = load(key);
        if (status != VG3_OK) return status;
    }
    present = owned_cache_->has(key);
    return VG3_OK;
}

VG3Status VG3FilePlaneStoreClient::get_record(const SubblockKey& key, PlaneRecord& out) {
    if (!is_valid_subblock_key(*record_, key)) return VG3_INVALID_ARGUMENT;
    if (file_store_->has_record(key) && !owned_cache_->holds_position(key)) {
        const VG3Status status = load(key);
        if (status != VG3_OK) return status;
    }
    if (file_store_->has_record(key) && owned_cache_->has(key)) {
        if (owned_cache_->get(key, out) != VG3_OK) throw UnimplementedException("vg3_filePlaneStoreClient", 136);
        return VG3_OK;
    }
    out.release();
    out.flags = uint8_t(out.flags & ~PlaneRecord::PRESENT);
    return VG3_OK;
}

} // namespace Quillmark
