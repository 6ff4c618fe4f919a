/*
 * Indexes where each subblock position's plane records begin, so that a position can be read later
 * without searching the stream. The build step hands the store to the reader, and insert fills one
 * pointer table per subband with entries taken from pooled blocks. Lookups then go through find,
 * and load_position passes the found entry back to a reader. Tables and blocks are charged to the
 * budget before they are allocated.
 */
#include "vg3_filePlaneStore.h"

#include <new>

#include "vg3_imageInfoRecord.h"
#include "vg3_memoryBudget.h"
#include "vg3_planeDataReader.h"

namespace Quillmark {

namespace {

// A block of entries and its slot in the block table.
constexpr uint64_t kBlockBytes =
    uint64_t(VG3FilePlaneStore::ENTRY_BLOCK_SIZE) * sizeof(PlaneStoreEntry) + sizeof(void*);

}  // namespace

VG3FilePlaneStore::VG3FilePlaneStore(const VG3ImageInfoRecord& record, MemoryBudget* budget)
    : record_(record), subband_count_(record.subband_count()), band_count_(record.band_count()),
      plane_count_(record.plane_count()), positions_(record.subband_count()), table_(record.subband_count()),
      held_(budget) {
    for (uint32_t b = 0; b < subband_count_; ++b)
        positions_[b] = uint32_t(record.subband(b).subblock_rows) * record.subband(b).subblock_columns;
    blocks_.reserve(INITIAL_BLOCK_CAPACITY);
}

VG3FilePlaneStore::~VG3FilePlaneStore() {}

// try_hold is given the new total, not the increase.
VG3Status VG3FilePlaneStore::hold(uint64_t bytes) {
    return held_.try_hold(held_.held() + bytes) ? VG3_OK : VG3_OUT_OF_MEMORY;
}

VG3Status VG3FilePlaneStore::build(VG3PlaneDataReader& reader) { return reader.build_index(*this); }

PlaneStoreEntry* VG3FilePlaneStore::allocate_entry() {
    // The counter starts at ENTRY_BLOCK_SIZE, so the first call opens a block, as does the 513th.
    // Growing blocks_ moves only the owning pointers, so entry addresses kept in table_ stay
    // valid.
    if (used_in_block_ == ENTRY_BLOCK_SIZE) {
        if (hold(kBlockBytes) != VG3_OK) return nullptr;
        blocks_.emplace_back(new PlaneStoreEntry[ENTRY_BLOCK_SIZE]);
        used_in_block_ = 0;
    }
    ++entry_count_;
    return &blocks_.back()[used_in_block_++];
}

VG3Status VG3FilePlaneStore::insert(const SubblockKey& key, const PlaneStoreEntry& entry) {
    if (key.subband >= subband_count_ || key.subblock >= positions_[key.subband]) return VG3_INVALID_ARGUMENT;
    std::vector<PlaneStoreEntry*>& slots = table_[key.subband];
    try {
        // A subband's table is made on its first insert; one without data costs no slots.
        if (slots.empty()) {
            if (positions_[key.subband] > VG3_MAX_INDEXED_POSITIONS) return VG3_NOT_SUPPORTED;
            if (hold(uint64_t(positions_[key.subband]) * sizeof(PlaneStoreEntry*)) != VG3_OK)
                return VG3_OUT_OF_MEMORY;
            slots.assign(positions_[key.subband], nullptr);
        }
        if (slots[key.subblock] != nullptr) return VG3_OK;
        PlaneStoreEntry* e = allocate_entry();
        if (e == nullptr) return VG3_OUT_OF_MEMORY;
        *e = entry;
        e->first_component = key.component;
        e->first_plane = key.plane;
        // Set last, so a failed allocation leaves the position empty.
        slots[key.subblock] = e;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

const PlaneStoreEntry* VG3FilePlaneStore::find(const SubblockKey& key) const {
    if (key.subband >= subband_count_) return nullptr;
    const std::vector<PlaneStoreEntry*>& slots = table_[key.subband];
    // Also covers a subband whose table was never made, as its size is 0.
    return key.subblock < slots.size() ? slots[key.subblock] : nullptr;
}

bool VG3FilePlaneStore::has_record(const SubblockKey& key) const {
    const PlaneStoreEntry* e = find(key);
    if (e == nullptr) return false;
    // Order is component, then plane: with a first record at component 1, plane 3, key (1, 2)
    // gives false, while (1, 3) and (2, 0) give true.
    return key.component > e->first_component || (key.component == e->first_component && key.plane >= e->first_plane);
}

VG3Status VG3FilePlaneStore::load_position(const SubblockKey& key, VG3PlaneDataReader& reader,
                                           std::vector<uint8_t>& present, std::vector<PlaneRecord>& records) const {
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].release();
        records[i] = PlaneRecord();
    }
    for (uint8_t& p : present) p = 0;
    if (!has_record(key)) return VG3_OK;
    const PlaneStoreEntry* e = find(key);
    // Starts at the position's first record, whichever plane the key names.
    return reader.read_position(*e, e->first_component, e->first_plane, present, records);
}

} // namespace Quillmark
