/*
 * Handles tile packets whose body is an embedded file that is located but not loaded. The factory
 * makes the packet and, after a dynamic_cast that yields null for another packet class, its reader
 * or writer; the reader then stores the body's start and end in the packet. Both positions stay 0
 * until a read succeeds or set_extent is called, and cloning and comparison work on them, not on
 * the embedded bytes.
 */
#include "vg3_classicalImagePacket.h"

namespace Quillmark {

VG3ClassicalImagePacket::VG3ClassicalImagePacket(const VG3PacketHeader& header)
    : TypedPacket(header), start_(0), end_(0) {}

VG3ClassicalImagePacket::~VG3ClassicalImagePacket() = default;

Packet* VG3ClassicalImagePacket::clone() const {
    VG3ClassicalImagePacket* copy = new VG3ClassicalImagePacket(header());
    copy->set_extent(start_, end_);
    return copy;
}

bool VG3ClassicalImagePacket::equals(const Packet& other) const {
    const VG3ClassicalImagePacket* o = dynamic_cast<const VG3ClassicalImagePacket*>(&other);
    return o && o->type() == PACKET_TYPE_CLASSICAL_IMAGE && o->start_ == start_ && o->end_ == end_;
}

VG3Status VG3ClassicalImagePacketReader::read(IoStream& stream, uint64_t body_length) {
    const int64_t start = stream.tell();
    if (start < 0) return VG3_READ_FAILED;
    uint64_t extent = 0;
    if (!vg3_body_extent(stream, body_length, extent)) return VG3_READ_FAILED;
    // A stated length above the extent found is refused: 500 against an extent of 300 fails, while
    // an open length takes the extent as it is.
    if (body_length != VG3_OPEN_LENGTH && body_length > extent) return VG3_FORMAT_ERROR;
    packet_.set_extent(start, start + static_cast<int64_t>(extent));
    return VG3_OK;
}

VG3Status VG3ClassicalImagePacketWriter::write(IoStream&) { return VG3_OK; }

Packet* VG3ClassicalImagePacketFactory::create_packet(const VG3PacketHeader& header) const {
    return new VG3ClassicalImagePacket(header);
}

PacketReader* VG3ClassicalImagePacketFactory::create_reader(Packet& packet) const {
    VG3ClassicalImagePacket* p = dynamic_cast<VG3ClassicalImagePacket*>(&packet);
    return p ? new VG3ClassicalImagePacketReader(*p) : nullptr;
}

PacketWriter* VG3ClassicalImagePacketFactory::create_writer(Packet& packet) const {
    VG3ClassicalImagePacket* p = dynamic_cast<VG3ClassicalImagePacket*>(&packet);
    return p ? new VG3ClassicalImagePacketWriter(*p) : nullptr;
}

}  // namespace Quillmark
