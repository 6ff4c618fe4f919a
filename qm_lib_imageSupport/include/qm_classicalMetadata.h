// Reader of the classical metadata block that both file generations carry:
// a big-endian list of tagged records closed by the key "IMAGE::EOM".
#ifndef QM_CLASSICALMETADATA_H
#define QM_CLASSICALMETADATA_H

#include <cstdint>
#include <string>

#include "qm_memoryBudget.h"
#include "qm_metadataTagTable.h"

namespace Quillmark {

class Stream;

// Results of VG3ClassicalMetadata::read; success is non-negative.
enum ClassicalMetadataStatus : int32_t {
    CLASSICAL_OK = 0,
    CLASSICAL_READ_FAILED = -1,    // the stream ended or failed inside the block
    CLASSICAL_OUT_OF_MEMORY = -3,  // what the block makes the reader hold passes its budget
    CLASSICAL_BAD_VERSION = -5,    // a format version above 1
    CLASSICAL_NO_TABLE = -6,
    CLASSICAL_BAD_RECORD = -8      // a record that cannot be read safely
};

constexpr int32_t kClassicalMetadataVersion = 1;
// Key bytes including the terminating zero.
constexpr int32_t kClassicalKeyMax = 100;
// Bytes of all texts of one record together.
constexpr int32_t kClassicalMaxTextBytes = 1 << 20;

// What the reader holds beside the bytes of the block, counted against its
// memory budget before it is made. An empty text costs one byte in the file
// but a string in the held-back record, a pointer handed to the table and
// the table's own copy; a record its held-back copy, the table row, and a
// slot with a copy of its key in the index of each. Lists that grow by
// doubling may hold twice what they use, so the held-back side counts twice.
constexpr uint64_t kClassicalTextBytes = 3 * sizeof(std::string) + sizeof(const char*);
constexpr uint64_t kClassicalRecordSlotBytes = sizeof(std::string) + 4 * sizeof(void*);
constexpr uint64_t kClassicalRecordBytes =
    3 * (sizeof(MetadataTagRow) + sizeof(uint64_t)) + 2 * kClassicalRecordSlotBytes;
// Copies of every value byte and text character (the held-back record's,
// grown by doubling, and the table's), and of every key character (the
// record's, the table's and one in each index).
constexpr uint64_t kClassicalValueCopies = 3;
constexpr uint64_t kClassicalKeyCopies = 4;

class VG3ClassicalMetadata {
public:
    // Exception "VG3ClassicalMetadata:  [4][2068]..." when the table cannot
    // be made ready. What reading builds counts on the budget (borrowed),
    // or without one on the reader's own of MEMORY_BUDGET, until the reader
    // is destroyed.
    explicit VG3ClassicalMetadata(MemoryBudget* budget = nullptr);
    ~VG3ClassicalMetadata();
    VG3ClassicalMetadata(const VG3ClassicalMetadata&) = delete;
    VG3ClassicalMetadata& operator=(const VG3ClassicalMetadata&) = delete;

    // Reads one block from the stream's position into the table; never
    // raises once the table is ready. Marks the stream big-endian. Past the
    // budget, CLASSICAL_OUT_OF_MEMORY before the allocation; the records
    // read until then are in the table.
    int32_t read(Stream& stream);

    const MetadataTagTable& table() const { return table_; }
    MetadataTagTable& table() { return table_; }

private:
    void check_ready() const;

    MemoryBudget own_budget_;
    MemoryBudget* budget_;
    uint64_t held_;
    MetadataTagTable table_;
};

}  // namespace Quillmark

#endif
