// Packet type 4: where a tile's plane records lie and in which subblock order
// they follow each other.
#ifndef VG3_PLANESET_PACKET_H
#define VG3_PLANESET_PACKET_H

#include <cstdint>

#include "vg3_imageInfoRecord.h"
#include "vg3_packet.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

// Plane data right after the planeset packet.
constexpr int32_t PLANE_STORAGE_INLINE = 0;
// Record headers at the data offset, bodies after the packet.
constexpr int32_t PLANE_STORAGE_AT_OFFSET = 2;

class VG3PlanesetPacket : public TypedPacket {
public:
    explicit VG3PlanesetPacket(const VG3PacketHeader& header);
    ~VG3PlanesetPacket() override;
    Packet* clone() const override;
    bool equals(const Packet& other) const override;

    // Body size as written: 10, or 14 / 18 for storage at an offset with
    // minor version 0 / 1.
    uint32_t body_size() const;

    uint64_t data_length() const { return data_length_; }
    uint8_t flags() const { return flags_; }  // subblock order type
    int32_t storage_kind() const { return storage_kind_; }
    int64_t data_offset() const { return data_offset_; }
    bool position_valid() const { return position_valid_; }
    // Stream position of the packet's header.
    int64_t packet_position() const { return packet_position_; }

    void set_body(uint8_t flags, int32_t storage_kind, uint64_t data_length, int64_t data_offset);
    void set_packet_position(int64_t position);

private:
    uint64_t data_length_;
    uint8_t flags_;
    int32_t storage_kind_;
    int64_t data_offset_;
    bool position_valid_;
    int64_t packet_position_;
};

class VG3PlanesetPacketReader : public PacketReader {
public:
    explicit VG3PlanesetPacketReader(VG3PlanesetPacket& packet) : packet_(packet) {}
    // Refuses version bytes other than 0.0 and 0.1 before reading, and a
    // body too short for its fields.
    VG3Status read(IoStream& stream, uint64_t body_length) override;

private:
    VG3PlanesetPacket& packet_;
};

class VG3PlanesetPacketFactory : public PacketTypeFactory {
public:
    VG3PlanesetPacketFactory() : PacketTypeFactory(PACKET_TYPE_PLANESET) {}
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;
};

}  // namespace Quillmark

#endif
