/*
 * Checks a key against the tile's bounds, then hands it to the subclass's get_record, which does
 * the lookup itself.
 */
#include "vg3_planeStoreClient.h"

#include "vg3_imageInfoRecord.h"

namespace Quillmark {

bool is_valid_subblock_key(const VG3ImageInfoRecord& record, const SubblockKey& key) {
    // Checked first because subband() is called with it. A subband of 3 rows by 4 columns then
    // allows subblocks 0 to 11.
    if (key.subband >= record.subband_count()) return false;
    const VG3SubbandInfo& info = record.subband(key.subband);
    return key.subblock < uint32_t(info.subblock_rows) * info.subblock_columns &&
           key.component < record.band_count() && key.plane < record.plane_count();
}

PlaneStoreClient::PlaneStoreClient(PlaneStore* store, SubblockCache* cache, const VG3ImageInfoRecord* record)
    : store_(store), cache_(cache), record_(record) {}

PlaneStoreClient::~PlaneStoreClient() = default;

VG3Status PlaneStoreClient::read_record(const SubblockKey& key, PlaneRecord& out) {
    if (record_ == nullptr || !is_valid_subblock_key(*record_, key)) return VG3_INVALID_ARGUMENT;
    return get_record(key, out);
}

} // namespace Quillmark
