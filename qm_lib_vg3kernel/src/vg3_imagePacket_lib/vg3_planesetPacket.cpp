/*
 * Parses a planeset packet's body into an object that tells where plane data lies. The factory
 * creates the packet from its header, then a reader that holds it by reference, so the packet must
 * outlive the reader. Reading checks the version, notes the stream position, and stores the body
 * fields together after the last one is read. When a field fails, the position is thus already set
 * while the body keeps its earlier values.
 */
#include "vg3_planesetPacket.h"

#include "vg3_byteIo.h"
#include "vg3_planesetPacketWriter.h"

namespace Quillmark {

namespace {

// One flags byte, one storage kind byte and an 8-byte data length: 1 + 1 + 8 = 10.
constexpr uint32_t FIXED_BODY_SIZE = 10;

// Zero means that the body has no offset field. The reader lets only minor versions 0 and 1
// through, so the 4-byte case stands for minor 0 there.
uint32_t offset_width(int32_t storage_kind, uint8_t minor) {
    if (storage_kind != PLANE_STORAGE_AT_OFFSET) return 0;
    return minor == 1 ? 8 : 4;
}

}  // namespace

VG3PlanesetPacket::VG3PlanesetPacket(const VG3PacketHeader& header)
    : TypedPacket(header),
      data_length_(0),
      flags_(0),
      storage_kind_(VG3_PLANE_STORAGE_UNSET),
      data_offset_(0),
      position_valid_(false),
      packet_position_(0) {}

VG3PlanesetPacket::~VG3PlanesetPacket() = default;

Packet* VG3PlanesetPacket::clone() const {
    VG3PlanesetPacket* copy = new VG3PlanesetPacket(header());
    copy->set_body(flags_, storage_kind_, data_length_, data_offset_);
    // Copied field by field, since set_packet_position would mark the position valid even when the
    // source never had one.
    copy->position_valid_ = position_valid_;
    copy->packet_position_ = packet_position_;
    return copy;
}

bool VG3PlanesetPacket::equals(const Packet& other) const {
    const VG3PlanesetPacket* o = dynamic_cast<const VG3PlanesetPacket*>(&other);
    return o && o->type() == PACKET_TYPE_PLANESET && o->flags_ == flags_ &&
           o->storage_kind_ == storage_kind_ && o->data_length_ == data_length_;
}

uint32_t VG3PlanesetPacket::body_size() const {
    return FIXED_BODY_SIZE + offset_width(storage_kind_, minor_version());
}

void VG3PlanesetPacket::set_body(uint8_t flags, int32_t storage_kind, uint64_t data_length,
                                 int64_t data_offset) {
    flags_ = flags;
    storage_kind_ = storage_kind;
    data_length_ = data_length;
    data_offset_ = data_offset;
}

void VG3PlanesetPacket::set_packet_position(int64_t position) {
    packet_position_ = position;
    position_valid_ = true;
}

VG3Status VG3PlanesetPacketReader::read(IoStream& stream, uint64_t body_length) {
    const VG3PacketHeader& header = packet_.header();
    if (header.major_version() != 0 || header.minor_version() > 1) return VG3_UNSUPPORTED;
    const int64_t body_position = stream.tell();
    if (body_position < 0) return VG3_READ_FAILED;
    uint64_t extent = 0;
    if (!vg3_body_extent(stream, body_length, extent)) return VG3_READ_FAILED;
    // body_position was taken at the first body byte, so the header starts header_size() before
    // it: a body at 120 after a 20-byte header gives 100.
    packet_.set_packet_position(body_position - header.header_size());

    uint8_t flags = 0;
    uint8_t storage = 0;
    uint64_t data_length = 0;
    if (extent < FIXED_BODY_SIZE) return VG3_READ_FAILED;
    if (vg3_read_u8(stream, flags) != VG3_OK || vg3_read_u8(stream, storage) != VG3_OK ||
        vg3_read_be64(stream, data_length) != VG3_OK)
        return VG3_READ_FAILED;
    int64_t data_offset = 0;
    // Whether an offset follows is known only from the storage byte, hence a second length check:
    // kind 2 with minor 1 needs 10 + 8 = 18 bytes.
    const uint32_t width = offset_width(storage, header.minor_version());
    if (width != 0) {
        if (extent < FIXED_BODY_SIZE + width) return VG3_READ_FAILED;
        uint64_t raw = 0;
        if (vg3_read_be_width(stream, width, raw) != VG3_OK) return VG3_READ_FAILED;
        // A 4-byte offset is signed and widened with its sign.
        data_offset = width == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(raw)))
                                 : static_cast<int64_t>(raw);
    }
    packet_.set_body(flags, storage, data_length, data_offset);
    return VG3_OK;
}

Packet* VG3PlanesetPacketFactory::create_packet(const VG3PacketHeader& header) const {
    return new VG3PlanesetPacket(header);
}

PacketReader* VG3PlanesetPacketFactory::create_reader(Packet& packet) const {
    // A packet of another class gives null instead of a reader bound to the wrong type.
    VG3PlanesetPacket* p = dynamic_cast<VG3PlanesetPacket*>(&packet);
    return p ? new VG3PlanesetPacketReader(*p) : nullptr;
}

PacketWriter* VG3PlanesetPacketFactory::create_writer(Packet& packet) const {
    VG3PlanesetPacket* p = dynamic_cast<VG3PlanesetPacket*>(&packet);
    return p ? new VG3PlanesetPacketWriter(*p) : nullptr;
}

}  // namespace Quillmark
