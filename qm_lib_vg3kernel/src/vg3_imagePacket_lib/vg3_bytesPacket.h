// Packets that hold bytes and nothing else, one class for two framings:
// type 0 (raw), the body bytes as they stand, and type 2 (data), a 32-bit
// length and that many payload bytes, found by its PacketId (kind, sub, tile).
// The framing is a template parameter, so that a raw packet never passes for
// a data packet where a caller looks one up by type.
#ifndef VG3_BYTES_PACKET_H
#define VG3_BYTES_PACKET_H

#include <cstdint>
#include <vector>

#include "vg3_packet.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

enum class PacketFraming {
    kWholeBody,       // raw: the body is the payload
    kLengthPrefixed,  // data: a 32-bit length, then the payload
};

// Raw and data packets compare their bytes as text: equal up to the length,
// or up to a zero byte both hold at the same place.
bool vg3_bytes_equal_as_text(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

template <PacketFraming kFraming>
class BytesPacket : public TypedPacket {
public:
    explicit BytesPacket(const VG3PacketHeader& header);
    ~BytesPacket() override;
    Packet* clone() const override;
    bool equals(const Packet& other) const override;

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t length() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

template <PacketFraming kFraming>
class BytesPacketReader : public PacketReader {
public:
    explicit BytesPacketReader(BytesPacket<kFraming>& packet) : packet_(packet) {}
    // Raw: the body must lie within the stream. Data: the payload must fit
    // the packet's body (VG3_FORMAT_ERROR otherwise). Both stay below
    // VG3_MAX_LOADED_BODY.
    VG3Status read(IoStream& stream, uint64_t body_length) override;

private:
    BytesPacket<kFraming>& packet_;
};

template <PacketFraming kFraming>
class BytesPacketWriter : public PacketWriter {
public:
    explicit BytesPacketWriter(BytesPacket<kFraming>& packet) : packet_(packet) {}
    VG3Status write(IoStream& stream) override;

private:
    BytesPacket<kFraming>& packet_;
};

template <PacketFraming kFraming>
class BytesPacketFactory : public PacketTypeFactory {
public:
    BytesPacketFactory();
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;
};

using RawPacket = BytesPacket<PacketFraming::kWholeBody>;
using RawPacketFactory = BytesPacketFactory<PacketFraming::kWholeBody>;
using DataPacket = BytesPacket<PacketFraming::kLengthPrefixed>;
using DataPacketFactory = BytesPacketFactory<PacketFraming::kLengthPrefixed>;

extern template class BytesPacket<PacketFraming::kWholeBody>;
extern template class BytesPacketReader<PacketFraming::kWholeBody>;
extern template class BytesPacketWriter<PacketFraming::kWholeBody>;
extern template class BytesPacketFactory<PacketFraming::kWholeBody>;
extern template class BytesPacket<PacketFraming::kLengthPrefixed>;
extern template class BytesPacketReader<PacketFraming::kLengthPrefixed>;
extern template class BytesPacketWriter<PacketFraming::kLengthPrefixed>;
extern template class BytesPacketFactory<PacketFraming::kLengthPrefixed>;

}  // namespace Quillmark

#endif
