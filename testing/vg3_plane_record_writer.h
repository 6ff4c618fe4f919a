#ifndef VG3_PLANE_RECORD_WRITER_H
#define VG3_PLANE_RECORD_WRITER_H

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "vg3_planeRecord.h"

namespace Quillmark {

class VG3ImageInfoRecord;

// What one data record of a subblock plane holds: its body bytes, raw or
// coded, and the reserved tag and value ahead of them.
struct PlaneRecordContent {
    std::vector<uint8_t> payload;
    bool raw = false;
    uint16_t tag = 0;
    uint32_t value = 0;
};

enum class RecordHeaderFormat {
    short_form,  // planeset packet version 0.0: at most 4 bytes, 27-bit numbers
    varint,      // any other version: up to 8 bytes
};

// Test-side writer of a tile's plane records in the walk of an order type:
// a data record for every key given, skip records over the others.
class PlaneRecordWriter {
public:
    PlaneRecordWriter(const VG3ImageInfoRecord& record, uint8_t order_type, RecordHeaderFormat format);

    void set_record(const SubblockKey& key, const PlaneRecordContent& content);

    // Headers and bodies alternating (inline storage).
    std::vector<uint8_t> write_inline() const;
    // Headers only, and the bodies one after another in header order
    // (storage at an offset).
    void write_split(std::vector<uint8_t>& headers, std::vector<uint8_t>& bodies) const;

    static std::vector<uint8_t> encode_header(RecordHeaderFormat format, bool data, bool raw, uint64_t number);
    std::vector<uint8_t> encode_body(const PlaneRecordContent& content) const;

private:
    void write(std::vector<uint8_t>& headers, std::vector<uint8_t>* bodies) const;

    const VG3ImageInfoRecord& record_;
    uint8_t order_type_;
    RecordHeaderFormat format_;
    std::map<std::tuple<uint8_t, uint32_t, uint16_t, uint8_t>, PlaneRecordContent> records_;
};

} // namespace Quillmark

#endif
