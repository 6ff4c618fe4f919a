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
class VG3PlanesetPacket;
class VG3FilePlaneStore;

// Payloads larger than this are refused before anything is allocated.
inline constexpr uint32_t VG3_MAX_PLANE_RECORD_LENGTH = 1u << 28;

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

    VG3PlaneDataReader(const VG3PlaneDataReader&) = delete;
    VG3PlaneDataReader& operator=(const VG3PlaneDataReader&) = delete;

private:
    VG3Status read_varint(bool& data, bool& raw, uint64_t& number, uint32_t& header_bytes);
    VG3Status read_byte(uint8_t& byte);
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
};

} // namespace Quillmark

#endif
