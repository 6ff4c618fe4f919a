#include "vg3_filePlaneStoreClient.h"

#include <algorithm>

#include "qm_exception.h"
#include "vg3_filePlaneStore.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_memoryBudget.h"
#include "vg3_planeDataReader.h"
#include "vg3_subblockCache.h"

namespace Quillmark {

VG3FilePlaneStoreClient::VG3FilePlaneStoreClient(VG3FilePlaneStore* store, VG3PlaneDataReader* reader,
                                                 VG3SubblockCache* cache)
    : PlaneStoreClient(store, cache, &store->record()), file_store_(store), reader_(reader), owned_cache_(cache),
      present_(size_t(store->record().band_count()) * store->record().plane_count(), 0),
      records_(present_.size()), copied_(present_.size(), 0) {}

VG3FilePlaneStoreClient::~VG3FilePlaneStoreClient() {
    for (PlaneRecord& r : records_) r.release();
    owned_cache_->drop();
    give_back(cached_bytes_);
    give_back(copies_);
    give_back(earlier_copies_);
}

void VG3FilePlaneStoreClient::give_back(uint64_t& bytes) {
    if (budget_ != nullptr) budget_->release(bytes);
    bytes = 0;
}

VG3Status VG3FilePlaneStoreClient::load(const SubblockKey& key) {
    // The old position goes before the new one is read, so that two are
    // never held at once. The copies of the position before the last one
    // are gone too: the decoder replaces every band's copies when it takes
    // a subblock's records.
    owned_cache_->drop();
    give_back(cached_bytes_);
    give_back(earlier_copies_);
    earlier_copies_ = copies_;
    copies_ = 0;
    std::fill(copied_.begin(), copied_.end(), uint8_t(0));
    reader_->set_memory_budget(budget_);
    const VG3Status status = file_store_->load_position(key, *reader_, present_, records_);
    // The reader counted every payload it read, failed position or not.
    uint64_t read = 0;
    for (size_t i = 0; i < records_.size(); ++i)
        if (present_[i] && records_[i].owns_data()) read += records_[i].length;
    if (status != VG3_OK) {
        for (size_t i = 0; i < records_.size(); ++i) {
            records_[i].release();
            records_[i] = PlaneRecord();
            present_[i] = 0;
        }
        give_back(read);
        return status;
    }
    if (owned_cache_->put_all(key, present_, records_) != VG3_OK)
        throw UnimplementedException("vg3_filePlaneStoreClient", 155);
    cached_bytes_ = read;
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
        // The copy is the caller's, but it lives no longer than the next
        // subblock's records: counted here until then. A slot copied again
        // (the same subblock decoded for another scene) replaces its copy.
        const size_t slot = size_t(key.component) * record_->plane_count() + key.plane;
        uint64_t length = copied_[slot] ? 0 : owned_cache_->length(key);
        if (budget_ != nullptr && !budget_->try_reserve(length)) return VG3_OUT_OF_MEMORY;
        if (owned_cache_->get(key, out) != VG3_OK) {
            give_back(length);
            throw UnimplementedException("vg3_filePlaneStoreClient", 136);
        }
        copies_ += length;
        copied_[slot] = 1;
        return VG3_OK;
    }
    out.release();
    out.flags = uint8_t(out.flags & ~PlaneRecord::PRESENT);
    return VG3_OK;
}

}  // namespace Quillmark
