/*
 * Loads, stores, copies and compares packets whose content is a plain run of bytes, with or
 * without a length in front. The framing is a template argument, and length_prefixed turns it into
 * the few decisions that differ: how the payload's length is found, whether a length is written,
 * and which packet type the factory registers. A factory creates an empty packet from a header,
 * then a reader or writer bound to that packet; the reader fills the packet's byte vector and the
 * writer sends it out.
 */
#include "vg3_bytesPacket.h"

#include "vg3_byteIo.h"

namespace Quillmark {

namespace {

// A framing other than kLengthPrefixed counts as whole-body throughout this code, so a new enum
// value would need its own handling.
constexpr bool length_prefixed(PacketFraming framing) { return framing == PacketFraming::kLengthPrefixed; }

// The payload's length, read or taken from the body; the stream stands at
// the payload's first byte afterwards.
VG3Status payload_length(PacketFraming framing, IoStream& stream, uint64_t body_length, uint64_t& length) {
    if (!length_prefixed(framing)) {
        uint64_t remaining = 0;
        if (!vg3_remaining_bytes(stream, remaining)) return VG3_READ_FAILED;
        // An open length takes all that is left in the stream. A stated one must fit: with 10
        // bytes left, 10 passes and 11 is a format error.
        length = body_length == VG3_OPEN_LENGTH ? remaining : body_length;
        return length > remaining ? VG3_FORMAT_ERROR : VG3_OK;
    }
    uint64_t extent = 0;
    if (!vg3_body_extent(stream, body_length, extent)) return VG3_READ_FAILED;
    uint32_t inner = 0;
    // Must precede the subtraction below, since extent - 4 is unsigned and would wrap for a
    // shorter body. With an extent of 10, an inner length of 6 is accepted and 7 is refused.
    if (extent < 4) return VG3_FORMAT_ERROR;
    if (vg3_read_be32(stream, inner) != VG3_OK) return VG3_READ_FAILED;
    // The inner length is bounded by the body that holds it.
    if (inner > extent - 4) return VG3_FORMAT_ERROR;
    length = inner;
    return VG3_OK;
}

}  // namespace

// Sizes are compared first, even when a zero byte would end the text earlier: {65, 0, 1} equals
// {65, 0, 2}, but {65, 0} equals neither. Two empty vectors are equal.
bool vg3_bytes_equal_as_text(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

template <PacketFraming kFraming>
BytesPacket<kFraming>::BytesPacket(const VG3PacketHeader& header) : TypedPacket(header) {}

template <PacketFraming kFraming>
BytesPacket<kFraming>::~BytesPacket() = default;

template <PacketFraming kFraming>
Packet* BytesPacket<kFraming>::clone() const {
    BytesPacket* copy = new BytesPacket(header());
    copy->bytes_ = bytes_;
    return copy;
}

template <PacketFraming kFraming>
bool BytesPacket<kFraming>::equals(const Packet& other) const {
    // The cast yields null for a packet of the other framing, so raw and data packets differ even
    // with the same bytes. Of the header, just the type is compared.
    const BytesPacket* o = dynamic_cast<const BytesPacket*>(&other);
    return o && o->type() == type() && vg3_bytes_equal_as_text(bytes_, o->bytes_);
}

template <PacketFraming kFraming>
VG3Status BytesPacketReader<kFraming>::read(IoStream& stream, uint64_t body_length) {
    uint64_t length = 0;
    const VG3Status status = payload_length(kFraming, stream, body_length, length);
    if (status != VG3_OK) return status;
    // Checked before the resize, so that a length taken from the file cannot trigger a larger
    // allocation than the limit.
    if (length > VG3_MAX_LOADED_BODY) return VG3_OUT_OF_MEMORY;
    std::vector<uint8_t>& bytes = packet_.bytes();
    bytes.resize(static_cast<size_t>(length));
    return vg3_read_bytes(stream, bytes.data(), static_cast<uint32_t>(length));
}

template <PacketFraming kFraming>
VG3Status BytesPacketWriter<kFraming>::write(IoStream& stream) {
    const std::vector<uint8_t>& bytes = packet_.bytes();
    // Whole-body framing short-circuits here and writes no length. Three payload bytes thus take 3
    // bytes as a raw packet and 4 + 3 = 7 as a data packet.
    if (length_prefixed(kFraming) && vg3_write_be32(stream, static_cast<uint32_t>(bytes.size())) != VG3_OK)
        return VG3_WRITE_FAILED;
    return vg3_write_bytes(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

template <PacketFraming kFraming>
BytesPacketFactory<kFraming>::BytesPacketFactory()
    : PacketTypeFactory(length_prefixed(kFraming) ? PACKET_TYPE_DATA : PACKET_TYPE_RAW) {}

template <PacketFraming kFraming>
Packet* BytesPacketFactory<kFraming>::create_packet(const VG3PacketHeader& header) const {
    return new BytesPacket<kFraming>(header);
}

template <PacketFraming kFraming>
PacketReader* BytesPacketFactory<kFraming>::create_reader(Packet& packet) const {
    // A packet of another class or framing gives nullptr, which callers must check. The reader
    // keeps a reference, so the packet has to outlive it.
    BytesPacket<kFraming>* bytes = dynamic_cast<BytesPacket<kFraming>*>(&packet);
    return bytes ? new BytesPacketReader<kFraming>(*bytes) : nullptr;
}

template <PacketFraming kFraming>
PacketWriter* BytesPacketFactory<kFraming>::create_writer(Packet& packet) const {
    BytesPacket<kFraming>* bytes = dynamic_cast<BytesPacket<kFraming>*>(&packet);
    return bytes ? new BytesPacketWriter<kFraming>(*bytes) : nullptr;
}

// The member templates are defined in this source file and the header declares these instances
// extern, so other sources link against the ones made here. A further framing needs its four lines
// in both places.
template class BytesPacket<PacketFraming::kWholeBody>;
template class BytesPacketReader<PacketFraming::kWholeBody>;
template class BytesPacketWriter<PacketFraming::kWholeBody>;
template class BytesPacketFactory<PacketFraming::kWholeBody>;
template class BytesPacket<PacketFraming::kLengthPrefixed>;
template class BytesPacketReader<PacketFraming::kLengthPrefixed>;
template class BytesPacketWriter<PacketFraming::kLengthPrefixed>;
template class BytesPacketFactory<PacketFraming::kLengthPrefixed>;

}  // namespace Quillmark
