#ifndef VG3_FILEPLANESTORE_H
#define VG3_FILEPLANESTORE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qm_memoryBudget.h"
#include "vg3_planeRecord.h"
#include "vg3_planeStore.h"
#include "vg3_status.h"

namespace Quillmark {

class VG3ImageInfoRecord;
class VG3PlaneDataReader;

// The index of one subband is a pointer per subblock position; a subband
// with more positions than this is refused rather than allocated.
inline constexpr uint32_t VG3_MAX_INDEXED_POSITIONS = 1u << 24;

// Index of a tile's plane records: one entry per subblock position that has
// data, from pooled blocks.
class VG3FilePlaneStore : public PlaneStore {
public:
    static constexpr uint32_t ENTRY_BLOCK_SIZE = 512;
    static constexpr uint32_t INITIAL_BLOCK_CAPACITY = 100;

    // The index tables and entry blocks count against the budget (null:
    // nothing counted), which must outlive the store.
    explicit VG3FilePlaneStore(const VG3ImageInfoRecord& record, MemoryBudget* budget = nullptr);
    ~VG3FilePlaneStore() override;

    VG3Status build(VG3PlaneDataReader& reader);
    // The first data record of a position is the one kept.
    VG3Status insert(const SubblockKey& key, const PlaneStoreEntry& entry);
    bool has_record(const SubblockKey& key) const;
    // Clears the slots, then reads the key's position when it has data.
    VG3Status load_position(const SubblockKey& key, VG3PlaneDataReader& reader, std::vector<uint8_t>& present,
                            std::vector<PlaneRecord>& records) const;

    const VG3ImageInfoRecord& record() const { return record_; }
    size_t entry_count() const { return entry_count_; }
    size_t block_count() const { return blocks_.size(); }
    // Bytes of the tables and blocks counted against the budget.
    uint64_t held_bytes() const { return held_.held(); }

private:
    PlaneStoreEntry* allocate_entry();
    VG3Status hold(uint64_t bytes);
    const PlaneStoreEntry* find(const SubblockKey& key) const;

    const VG3ImageInfoRecord& record_;
    uint8_t subband_count_;
    uint16_t band_count_;
    uint8_t plane_count_;
    std::vector<uint32_t> positions_;
    std::vector<std::vector<PlaneStoreEntry*>> table_;
    std::vector<std::unique_ptr<PlaneStoreEntry[]>> blocks_;
    uint32_t used_in_block_ = ENTRY_BLOCK_SIZE;
    size_t entry_count_ = 0;
    MemoryHold held_;
};

} // namespace Quillmark

#endif
