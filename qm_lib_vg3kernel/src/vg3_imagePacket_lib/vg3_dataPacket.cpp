/*
 * Keeps a payload in memory and moves it to and from a stream as a big-endian 32-bit length
 * followed by the bytes. The factory creates the packet, then a reader or writer bound to it, or
 * null when the packet is of another class. Reader and writer work straight on the packet's own
 * byte vector.
 */
#include "vg3_dataPacket.h"

#include "vg3_byteIo.h"
#include "vg3_rawPacket.h"

namespace Quillmark {

DataPacket::DataPacket(const VG3PacketHeader& header) : TypedPacket(header) {}

DataPacket::~DataPacket() = default;

Packet* DataPacket::clone() const {
    DataPacket* copy = new DataPacket(header());
    copy->bytes_ = bytes_;
    return copy;
}

bool DataPacket::equals(const Packet& other) const {
    const DataPacket* o = dynamic_cast<const DataPacket*>(&other);
    return o && o->type() == type() && vg3_bytes_equal_as_text(bytes_, o->bytes_);
}

VG3Status DataPacketReader::read(IoStream& stream, uint64_t body_length) {
    uint64_t extent = 0;
    if (!vg3_body_extent(stream, body_length, extent)) return VG3_READ_FAILED;
    uint32_t length = 0;
    // Tested before the subtraction below, which would wrap around for an extent under 4; an
    // extent of 20 allows a length of at most 16.
    if (extent < 4) return VG3_FORMAT_ERROR;
    if (vg3_read_be32(stream, length) != VG3_OK) return VG3_READ_FAILED;
    // The inner length is bounded by the body that holds it.
    if (length > extent - 4) return VG3_FORMAT_ERROR;
    // The cap comes before the resize, so an oversized length is turned down without allocating
    // for it.
    if (length > VG3_MAX_LOADED_BODY) return VG3_OUT_OF_MEMORY;
    std::vector<uint8_t>& bytes = packet_.bytes();
    bytes.resize(length);
    return vg3_read_bytes(stream, bytes.data(), length);
}

VG3Status DataPacketWriter::write(IoStream& stream) {
    const std::vector<uint8_t>& bytes = packet_.bytes();
    if (vg3_write_be32(stream, static_cast<uint32_t>(bytes.size())) != VG3_OK)
        return VG3_WRITE_FAILED;
    return vg3_write_bytes(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Packet* DataPacketFactory::create_packet(const VG3PacketHeader& header) const {
    return new DataPacket(header);
}

PacketReader* DataPacketFactory::create_reader(Packet& packet) const {
    DataPacket* data = dynamic_cast<DataPacket*>(&packet);
    return data ? new DataPacketReader(*data) : nullptr;
}

PacketWriter* DataPacketFactory::create_writer(Packet& packet) const {
    DataPacket* data = dynamic_cast<DataPacket*>(&packet);
    return data ? new DataPacketWriter(*data) : nullptr;
}

}  // namespace Quillmark
