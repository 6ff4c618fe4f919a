// Packet type 7: a tile stored as an embedded second-generation file. The
// body is the file itself; the packet only records where it lies.
#ifndef VG3_CLASSICAL_IMAGE_PACKET_H
#define VG3_CLASSICAL_IMAGE_PACKET_H

#include <cstdint>

#include "vg3_packet.h"
#include "vg3_packetTypeRegistry.h"

namespace Quillmark {

class VG3ClassicalImagePacket : public TypedPacket {
public:
    explicit VG3ClassicalImagePacket(const VG3PacketHeader& header);
    ~VG3ClassicalImagePacket() override;
    Packet* clone() const override;
    bool equals(const Packet& other) const override;

    // Stream positions of the embedded file: [start, end).
    int64_t start() const { return start_; }
    int64_t end() const { return end_; }
    void set_extent(int64_t start, int64_t end) {
        start_ = start;
        end_ = end;
    }

private:
    int64_t start_;
    int64_t end_;
};

class VG3ClassicalImagePacketReader : public PacketReader {
public:
    explicit VG3ClassicalImagePacketReader(VG3ClassicalImagePacket& packet) : packet_(packet) {}
    // Reads nothing; the end never lies beyond the stream.
    VG3Status read(IoStream& stream, uint64_t body_length) override;

private:
    VG3ClassicalImagePacket& packet_;
};

class VG3ClassicalImagePacketWriter : public PacketWriter {
public:
    explicit VG3ClassicalImagePacketWriter(VG3ClassicalImagePacket&) {}
    VG3Status write(IoStream& stream) override;
};

class VG3ClassicalImagePacketFactory : public PacketTypeFactory {
public:
    VG3ClassicalImagePacketFactory() : PacketTypeFactory(PACKET_TYPE_CLASSICAL_IMAGE) {}
    Packet* create_packet(const VG3PacketHeader& header) const override;
    PacketReader* create_reader(Packet& packet) const override;
    PacketWriter* create_writer(Packet& packet) const override;
};

}  // namespace Quillmark

#endif
