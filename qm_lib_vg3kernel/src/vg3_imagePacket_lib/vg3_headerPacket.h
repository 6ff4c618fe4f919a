// Packet type 1: the image header packet of a tile, a 64-bit flag word and
// the tile's image information record.
#ifndef VG3_HEADER_PACKET_H
#define VG3_HEADER_PACKET_H

#include <cstdint>

#include "vg3_imageInfoRecord.h"
#include "vg3_packet.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

// Flag word bits with a meaning.
constexpr uint64_t VG3_HEADER_FLAG_RECORD_TAG = 1ull << 2;
constexpr uint64_t VG3_HEADER_FLAG_RESERVED_WIDTH = 1ull << 3;
constexpr uint64_t VG3_HEADER_FLAG_RESERVED_WIDE = 1ull << 4;
constexpr uint64_t VG3_HEADER_FLAG_RESERVED_PRESENT = 1ull << 5;
constexpr uint64_t VG3_HEADER_FLAG_REGION = 1ull << 15;
constexpr uint64_t VG3_HEADER_FLAG_OPTION = 1ull << 17;
// A new packet's flag word: bits 1 and 2.
constexpr uint64_t VG3_HEADER_FLAGS_DEFAULT = 6;

// Body sizes: without and with the region block.
constexpr uint32_t VG3_HEADER_BODY_SIZE = 40;
constexpr uint32_t VG3_HEADER_REGION_SIZE = 17;

class VG3HeaderPacket : public TypedPacket {
public:
    explicit VG3HeaderPacket(const VG3PacketHeader& header);
    ~VG3HeaderPacket() override;
    Packet* clone() const override;
    bool has_sub_packets() const override;
    bool equals(const Packet& other) const override;

    // Sets flag bit 15 when the record has a region.
    void set_record(VG3ImageInfoRecord* record, bool owns);
    VG3ImageInfoRecord* record() const { return record_; }

    // Sets flag bit 17 when non-zero, clears it otherwise.
    void set_option_byte(uint8_t option);
    uint8_t option_byte() const { return option_; }

    uint64_t flags() const { return flags_; }
    void set_flags(uint64_t flags) { flags_ = flags; }

private:
    VG3ImageInfoRecord* record_;
    bool owns_record_;
    uint8_t option_;
    uint64_t flags_;
};

class VG3HeaderPacketFactory : public PacketTypeFactory {
public:
    VG3HeaderPacketFactory() : PacketTypeFactory(PACKET_TYPE_IMAGE_HEADER) {}
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;
};

}  // namespace Quillmark

#endif
