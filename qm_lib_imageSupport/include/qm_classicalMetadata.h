// Reader of the classical metadata block that both file generations carry:
// a big-endian list of tagged records closed by the key "IMAGE::EOM".
#ifndef QM_CLASSICALMETADATA_H
#define QM_CLASSICALMETADATA_H

#include <cstdint>

#include "qm_metadataTagTable.h"

namespace Quillmark {

class Stream;

// Results of VG3ClassicalMetadata::read; success is non-negative.
enum ClassicalMetadataStatus : int32_t {
    CLASSICAL_OK = 0,
    CLASSICAL_READ_FAILED = -1,    // the stream ended or failed inside the block
    CLASSICAL_BAD_VERSION = -5,    // a format version above 1
    CLASSICAL_NO_TABLE = -6,
    CLASSICAL_BAD_RECORD = -8      // a record that cannot be read safely
};

constexpr int32_t kClassicalMetadataVersion = 1;
// Key bytes including the terminating zero.
constexpr int32_t kClassicalKeyMax = 100;
// Bytes of all texts of one record together.
constexpr int32_t kClassicalMaxTextBytes = 1 << 20;

class VG3ClassicalMetadata {
public:
    // Exception "VG3ClassicalMetadata:  [4][2068]..." when the table cannot
    // be made ready.
    VG3ClassicalMetadata();
    ~VG3ClassicalMetadata();
    VG3ClassicalMetadata(const VG3ClassicalMetadata&) = delete;
    VG3ClassicalMetadata& operator=(const VG3ClassicalMetadata&) = delete;

    // Reads one block from the stream's position into the table; never
    // raises once the table is ready. Marks the stream big-endian.
    int32_t read(Stream& stream);

    const MetadataTagTable& table() const { return table_; }
    MetadataTagTable& table() { return table_; }

private:
    void check_ready() const;

    MetadataTagTable table_;
};

}  // namespace Quillmark

#endif
