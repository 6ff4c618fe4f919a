/*
 * Implements the packet base classes: each packet owns a clone of its header, freed with it, and
 * readers learn from vg3_body_extent how many bytes they may consume.
 */
#include "vg3_packet.h"

#include "vg3_byteIo.h"

namespace Quillmark {

Packet::Packet(const VG3PacketHeader& header) : DBObject(true), header_(header.clone()) {}

Packet::~Packet() { delete header_; }

bool Packet::compare_header(const Packet& other) const { return header_->matches(*other.header_); }

TypedPacket::TypedPacket(const VG3PacketHeader& header) : Packet(header) {}

TypedPacket::~TypedPacket() = default;

bool TypedPacket::has_sub_packets() const { return false; }

DBObjectReader::~DBObjectReader() = default;
DBObjectWriter::~DBObjectWriter() = default;
PacketReader::~PacketReader() = default;
PacketWriter::~PacketWriter() = default;

// A length beyond the stream is cut, not refused: 100 claimed with 57 left gives 57, and the
// caller has to judge whether that is enough.
bool vg3_body_extent(IoStream& stream, uint64_t body_length, uint64_t& extent) {
    uint64_t remaining = 0;
    if (!vg3_remaining_bytes(stream, remaining)) return false;
    extent = body_length == VG3_OPEN_LENGTH || body_length > remaining ? remaining : body_length;
    return true;
}

}  // namespace Quillmark
