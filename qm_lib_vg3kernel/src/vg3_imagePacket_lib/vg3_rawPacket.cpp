/*
 * Keeps a packet body as plain bytes and moves it whole between stream and memory. The factory
 * makes the packet, then a reader or writer that holds it by reference, so the packet must outlive
 * both. Reading resizes and fills the packet's vector, and writing sends that vector out.
 */
#include "vg3_rawPacket.h"

#include "vg3_byteIo.h"

namespace Quillmark {

bool vg3_bytes_equal_as_text(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
        // Bytes after a shared zero don't count: {65, 0, 1} equals {65, 0, 2}. The sizes must
        // still match, so {65, 0} differs from both.
        if (a[i] == 0) return true;
    }
    return true;
}

RawPacket::RawPacket(const VG3PacketHeader& header) : TypedPacket(header) {}

RawPacket::~RawPacket() = default;

Packet* RawPacket::clone() const {
    RawPacket* copy = new RawPacket(header());
    copy->bytes_ = bytes_;
    return copy;
}

bool RawPacket::equals(const Packet& other) const {
    const RawPacket* o = dynamic_cast<const RawPacket*>(&other);
    return o && o->type() == type() && vg3_bytes_equal_as_text(bytes_, o->bytes_);
}

VG3Status RawPacketReader::read(IoStream& stream, uint64_t body_length) {
    uint64_t remaining = 0;
    if (!vg3_remaining_bytes(stream, remaining)) return VG3_READ_FAILED;
    // An open length takes what is left in the stream, so only a declared length can fail the next
    // check. Both limits are tested before the resize allocates.
    const uint64_t length = body_length == VG3_OPEN_LENGTH ? remaining : body_length;
    if (length > remaining) return VG3_FORMAT_ERROR;
    if (length > VG3_MAX_LOADED_BODY) return VG3_OUT_OF_MEMORY;
    std::vector<uint8_t>& bytes = packet_.bytes();
    bytes.resize(static_cast<size_t>(length));
    return vg3_read_bytes(stream, bytes.data(), static_cast<uint32_t>(length));
}

VG3Status RawPacketWriter::write(IoStream& stream) {
    const std::vector<uint8_t>& bytes = packet_.bytes();
    return vg3_write_bytes(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Packet* RawPacketFactory::create_packet(const VG3PacketHeader& header) const {
    return new RawPacket(header);
}

PacketReader* RawPacketFactory::create_reader(Packet& packet) const {
    RawPacket* raw = dynamic_cast<RawPacket*>(&packet);
    return raw ? new RawPacketReader(*raw) : nullptr;
}

PacketWriter* RawPacketFactory::create_writer(Packet& packet) const {
    RawPacket* raw = dynamic_cast<RawPacket*>(&packet);
    return raw ? new RawPacketWriter(*raw) : nullptr;
}

}  // namespace Quillmark
