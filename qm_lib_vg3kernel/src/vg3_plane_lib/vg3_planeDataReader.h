#ifndef VG3_PLANEDATAREADER_H
#define VG3_PLANEDATAREADER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vg3_planeRecord.h"
#include "vg3_planeStore.h"
#include "vg3_status.h"

namespace Quillmark {

class IoStream;
class VG3ImageInfoRecord;
class MemoryBudget;
class VG3PlanesetPacket;
class VG3FilePlaneStore;

// Payloads larger than this are refused before anything is allocated.
inline constexpr uint32_t VG3_MAX_PLANE_RECORD_LENGTH = 1u << 28;
// Record headers are parsed from blocks of this many bytes read from the
// stream; bodies inside a block are skipped or copied without a stream call.
inline constexpr uint32_t VG3_PLANE_READ_BLOCK = 64u * 1024;

// Sequential reader of the plane records of one tile.
class VG3PlaneDataReader {
public:
    // Takes the stream over (closed and deleted with the reader).
    VG3PlaneDataReader(const VG3ImageInfoRecord& record, const VG3PlanesetPacket& packet, IoStream* stream);
    ~VG3PlaneDataReader();

    // A data record (number = payload length) or a skip record (number =
    // keys without data). A header cut short by the end of the stream is a
    // read failure.
    VG3Status read_record_header(bool& data, bool& raw, uint64_t& number, uint32_t& header_bytes);
    // Tag, reserved value and payload at the stream's position; the payload
    // must fit in what the stream has left.
    VG3Status read_record(uint64_t length, PlaneRecord& record);
    // The record bytes a data record of this payload length takes after
    // its header.
    uint64_t fixed_body_size(uint64_t length) const;

    // Walks every record once and gives the store one entry per subblock
    // position with data.
    VG3Status build_index(VG3FilePlaneStore& store);
    // Reads the records of the entry's position from the starting
    // (component, plane) on into slots component x plane count + plane.
    VG3Status read_position(const PlaneStoreEntry& entry, uint16_t component, uint8_t plane,
                            std::vector<uint8_t>& present, std::vector<PlaneRecord>& records);

    // Payloads read into position slots are counted against it before they
    // are allocated; null counts nothing. Whoever keeps the records gives
    // the bytes back.
    void set_memory_budget(MemoryBudget* budget) { budget_ = budget; }

    // Frees the read block; a later read fetches a new one.
    void release_block() {
        std::vector<uint8_t>().swap(block_);
        block_size_ = 0;
    }

    // Smaller blocks, for tests that cross block edges everywhere.
    void set_block_size(uint32_t bytes) { block_limit_ = bytes == 0 ? 1 : bytes; }

    VG3PlaneDataReader(const VG3PlaneDataReader&) = delete;
    VG3PlaneDataReader& operator=(const VG3PlaneDataReader&) = delete;

private:
    VG3Status read_varint(bool& data, bool& raw, uint64_t& number, uint32_t& header_bytes);
    VG3Status read_byte(uint8_t& byte);
    // count bytes at the read position; fewer left in the stream is a read failure.
    VG3Status read_bytes(uint8_t* out, uint32_t count);
    VG3Status refill();
    VG3Status position(int64_t& at);
    VG3Status read_into_slot(uint64_t length, bool raw, size_t slot, std::vector<uint8_t>& present,
                             std::vector<PlaneRecord>& records);
    VG3Status run_start(int64_t& position) const;
    VG3Status stream_end(int64_t& end);
    VG3Status seek(int64_t position);

    const VG3ImageInfoRecord& record_;
    const VG3PlanesetPacket& packet_;
    IoStream* stream_;
    bool has_tag_;
    uint8_t value_width_;
    bool varint_headers_;
    int32_t storage_;
    int64_t packet_position_;
    int64_t header_size_;
    int64_t body_size_;
    int64_t end_ = -1;  // stream size, found on first need
    // Read position; the stream's own position is touched only to fetch a
    // block or a body outside it. -1 until first needed: then the stream's.
    int64_t pos_ = -1;
    std::vector<uint8_t> block_;
    int64_t block_start_ = 0;
    uint32_t block_size_ = 0;  // valid bytes of block_
    uint32_t block_limit_ = VG3_PLANE_READ_BLOCK;
    MemoryBudget* budget_ = nullptr;
};

} // namespace Quillmark

#endif
