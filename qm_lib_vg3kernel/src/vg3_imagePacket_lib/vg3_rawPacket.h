// Packet type 0: the body bytes as they stand.
#ifndef VG3_RAW_PACKET_H
#define VG3_RAW_PACKET_H

#include <cstdint>
#include <vector>

#include "vg3_packet.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

// Raw and data packets compare their bytes as text: equal up to the length,
// or up to a zero byte both hold at the same place.
bool vg3_bytes_equal_as_text(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

class RawPacket : public TypedPacket {
public:
    explicit RawPacket(const VG3PacketHeader& header);
    ~RawPacket() override;
    Packet* clone() const override;
    bool equals(const Packet& other) const override;

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t length() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

class RawPacketReader : public PacketReader {
public:
    explicit RawPacketReader(RawPacket& packet) : packet_(packet) {}
    // The body must lie within the stream and below VG3_MAX_LOADED_BODY.
    VG3Status read(IoStream& stream, uint64_t body_length) override;

private:
    RawPacket& packet_;
};

class RawPacketWriter : public PacketWriter {
public:
    explicit RawPacketWriter(RawPacket& packet) : packet_(packet) {}
    VG3Status write(IoStream& stream) override;

private:
    RawPacket& packet_;
};

class RawPacketFactory : public PacketTypeFactory {
public:
    RawPacketFactory() : PacketTypeFactory(PACKET_TYPE_RAW) {}
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;
};

}  // namespace Quillmark

#endif
