// Packet type 2: a 32-bit length and that many payload bytes; found by its
// PacketId (kind, sub, tile).
#ifndef VG3_DATA_PACKET_H
#define VG3_DATA_PACKET_H

#include <cstdint>
#include <vector>

#include "vg3_packet.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

// Holds only the payload; the length that stands in front of it in the stream is not kept but
// taken from the vector's size, so the two cannot drift apart.
class DataPacket : public TypedPacket {
public:
    explicit DataPacket(const VG3PacketHeader& header);
    ~DataPacket() override;
    Packet* clone() const override;
    bool equals(const Packet& other) const override;

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t length() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

class DataPacketReader : public PacketReader {
public:
    // Keeps a reference to the packet, which must outlive the reader; read() resizes and fills its
    // bytes in place.
    explicit DataPacketReader(DataPacket& packet) : packet_(packet) {}
    // The payload must fit the packet's body (VG3_FORMAT_ERROR otherwise).
    VG3Status read(IoStream& stream, uint64_t body_length) override;

private:
    DataPacket& packet_;
};

class DataPacketWriter : public PacketWriter {
public:
    explicit DataPacketWriter(DataPacket& packet) : packet_(packet) {}
    VG3Status write(IoStream& stream) override;

private:
    DataPacket& packet_;
};

class DataPacketFactory : public PacketTypeFactory {
public:
    DataPacketFactory() : PacketTypeFactory(PACKET_TYPE_DATA) {}
    // Each create method returns a new object that the caller must delete; the reader and writer
    // are null unless the packet is a DataPacket.
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;
};

}  // namespace Quillmark

#endif
