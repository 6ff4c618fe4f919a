/*
 * Decodes and encodes packet headers and compares them with templates. The first two bytes fix the
 * layout: they carry the type, the field widths and which optional fields are present. parse takes
 * kind, sub, extra, tile, version and length in that order and write emits the same order, so a
 * change to one has to be carried into the other, vg3_packet_header_size and encoded_size. write
 * leaves a placeholder for the length and reports its position, which patch_length needs once the
 * body's size is known.
 */
#include "vg3_packetHeader.h"

#include "vg3_byteIo.h"

namespace Quillmark {

namespace {

constexpr uint8_t FLAG_TYPE_MASK = 0x0F;
constexpr uint8_t FLAG_VERSION = 0x40;
constexpr uint8_t FLAG_RESERVED = 0x80 | 0x20 | 0x10;
constexpr uint8_t WIDTH_EXTRA = 0x08;
constexpr uint8_t WIDTH_TILE = 0x04;
constexpr uint8_t LENGTH_CODE_8 = 0x03;

// Both tables are indexed by a two-bit code from the width byte. A kind or sub may take no bytes,
// but a length takes at least one.
constexpr uint32_t WIDTH_OF_CODE[4] = {0, 1, 2, 4};
constexpr uint32_t LENGTH_WIDTH_OF_CODE[4] = {1, 2, 4, 8};

uint8_t code_of_width(uint32_t width) {
    switch (width) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    default: return 3;
    }
}

uint8_t wildcards_of(int32_t type, int32_t kind, int32_t sub, int32_t tile) {
    return static_cast<uint8_t>((type == VG3_ANY ? VG3_MATCH_ANY_TYPE : 0) |
                                (kind == VG3_ANY ? VG3_MATCH_ANY_KIND : 0) |
                                (sub == VG3_ANY ? VG3_MATCH_ANY_SUB : 0) |
                                (tile == VG3_ANY ? VG3_MATCH_ANY_TILE : 0));
}

}  // namespace

PacketHeader::~PacketHeader() = default;

// Zero needs no bytes because parse gives an absent field the value 0. 255 takes one byte, 256 two
// and 65536 four; a kind of -1, cast to unsigned, takes four.
uint32_t vg3_field_width(uint32_t value) {
    if (value == 0) return 0;
    if (value < 256) return 1;
    if (value < 65536) return 2;
    return 4;
}

VG3PacketHeader::VG3PacketHeader()
    : type_(0), major_(0), minor_(0), position_valid_(false), wildcards_(0), kind_(0), sub_(0),
      tile_(0), extra_(0), header_size_(0), start_(0) {}

VG3PacketHeader::VG3PacketHeader(int32_t type, int32_t kind, int32_t sub, int32_t tile,
                                 uint8_t major, uint8_t minor)
    : type_(type), major_(major), minor_(minor), position_valid_(false),
      wildcards_(wildcards_of(type, kind, sub, tile)), kind_(kind), sub_(sub), tile_(tile),
      extra_(0), header_size_(0), start_(0) {}

VG3PacketHeader VG3PacketHeader::make_template(int32_t type, int32_t kind, int32_t sub,
                                               int32_t tile, uint8_t major, uint8_t minor,
                                               uint8_t any_mask) {
    VG3PacketHeader header(type, kind, sub, tile, major, minor);
    // Replaces the mask that the constructor derived from fields equal to -1.
    header.wildcards_ = any_mask;
    return header;
}

VG3PacketHeader::VG3PacketHeader(const VG3PacketHeader& other) = default;
VG3PacketHeader& VG3PacketHeader::operator=(const VG3PacketHeader& other) = default;
VG3PacketHeader::~VG3PacketHeader() = default;

VG3PacketHeader* VG3PacketHeader::clone() const { return new VG3PacketHeader(*this); }

bool VG3PacketHeader::matches(const PacketHeader& other_base) const {
    const VG3PacketHeader* other = dynamic_cast<const VG3PacketHeader*>(&other_base);
    if (!other) return false;
    // Merging both masks makes the test symmetric. Versions and extra are not compared.
    const uint8_t any = wildcards_ | other->wildcards_;
    return (type_ == other->type_ || (any & VG3_MATCH_ANY_TYPE)) &&
           (kind_ == other->kind_ || (any & VG3_MATCH_ANY_KIND)) &&
           (sub_ == other->sub_ || (any & VG3_MATCH_ANY_SUB)) &&
           (tile_ == other->tile_ || (any & VG3_MATCH_ANY_TILE));
}

// Flag 0x41 with widths 0x57 gives 2, plus 1 for kind, 1 for sub, 4 for tile, 2 for the version
// and 8 for the length: 18. With everything at its widest the sum is 28, so the buffer in read
// holds any header.
uint32_t vg3_packet_header_size(uint8_t flag, uint8_t widths) {
    return 2 + WIDTH_OF_CODE[widths >> 6] + WIDTH_OF_CODE[(widths >> 4) & 3] +
           ((widths & WIDTH_EXTRA) ? 4 : 0) + ((widths & WIDTH_TILE) ? 4 : 0) +
           ((flag & FLAG_VERSION) ? 2 : 0) + LENGTH_WIDTH_OF_CODE[widths & 3];
}

VG3Status VG3PacketHeader::read(IoStream& stream, uint64_t& length) {
    length = 0;
    const int64_t start = stream.tell();
    if (start < 0) return VG3_READ_FAILED;
    uint8_t bytes[VG3_MAX_PACKET_HEADER_SIZE];
    if (vg3_read_bytes(stream, bytes, 2) != VG3_OK) return VG3_READ_FAILED;
    const uint32_t size = vg3_packet_header_size(bytes[0], bytes[1]);
    if (vg3_read_bytes(stream, bytes + 2, size - 2) != VG3_OK) return VG3_READ_FAILED;
    return parse(bytes, size, start, length);
}

namespace {

// Advances p past the bytes taken, so successive calls walk the header; a width of 0 yields 0 and
// leaves p in place.
uint64_t take_be(const uint8_t*& p, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | *p++;
    return value;
}

}  // namespace

VG3Status VG3PacketHeader::parse(const uint8_t* bytes, uint32_t size, int64_t start,
                                 uint64_t& length) {
    length = 0;
    // These are set before the size check, so they change even when too few bytes are given; the
    // remaining fields then keep their former values.
    position_valid_ = true;
    wildcards_ = 0;
    start_ = start;
    if (size < 2 || size < vg3_packet_header_size(bytes[0], bytes[1])) return VG3_READ_FAILED;
    const uint8_t* p = bytes;
    const uint8_t flag = *p++;
    const uint8_t widths = *p++;
    type_ = flag & FLAG_TYPE_MASK;
    kind_ = static_cast<int32_t>(static_cast<uint32_t>(take_be(p, WIDTH_OF_CODE[widths >> 6])));
    sub_ = static_cast<int32_t>(static_cast<uint32_t>(take_be(p, WIDTH_OF_CODE[(widths >> 4) & 3])));
    extra_ = static_cast<uint32_t>(take_be(p, (widths & WIDTH_EXTRA) ? 4 : 0));
    tile_ = static_cast<int32_t>(static_cast<uint32_t>(take_be(p, (widths & WIDTH_TILE) ? 4 : 0)));
    // Cleared because a scan reuses one header object, and the version of an earlier packet would
    // otherwise linger.
    major_ = 0;
    minor_ = 0;
    if (flag & FLAG_VERSION) {
        major_ = *p++;
        minor_ = *p++;
    }
    // Only an eight-byte length field can hold VG3_OPEN_LENGTH; four bytes of FF are the plain
    // length 4294967295.
    length = take_be(p, LENGTH_WIDTH_OF_CODE[widths & 3]);
    header_size_ = static_cast<uint8_t>(p - bytes);
    return (flag & FLAG_RESERVED) ? VG3_UNSUPPORTED : VG3_OK;
}

VG3Status VG3PacketHeader::write(IoStream& stream, int64_t& length_position) const {
    length_position = -1;
    const bool has_version = major_ != 0 || minor_ != 0;
    const uint32_t kind_width = vg3_field_width(static_cast<uint32_t>(kind_));
    const uint32_t sub_width = vg3_field_width(static_cast<uint32_t>(sub_));
    const uint8_t flag = static_cast<uint8_t>((type_ & FLAG_TYPE_MASK) | (has_version ? FLAG_VERSION : 0));
    // Kind 300, sub 0, extra 0 and tile 7 give 0x80 | 0x04 | 0x03 = 0x87.
    const uint8_t widths = static_cast<uint8_t>((code_of_width(kind_width) << 6) |
                                                (code_of_width(sub_width) << 4) |
                                                (extra_ != 0 ? WIDTH_EXTRA : 0) |
                                                (tile_ != 0 ? WIDTH_TILE : 0) | LENGTH_CODE_8);
    if (vg3_write_u8(stream, flag) != VG3_OK || vg3_write_u8(stream, widths) != VG3_OK ||
        vg3_write_be_width(stream, kind_width, static_cast<uint32_t>(kind_)) != VG3_OK ||
        vg3_write_be_width(stream, sub_width, static_cast<uint32_t>(sub_)) != VG3_OK)
        return VG3_WRITE_FAILED;
    if (extra_ != 0 && vg3_write_be32(stream, extra_) != VG3_OK) return VG3_WRITE_FAILED;
    if (tile_ != 0 && vg3_write_be32(stream, static_cast<uint32_t>(tile_)) != VG3_OK)
        return VG3_WRITE_FAILED;
    if (has_version && (vg3_write_u8(stream, major_) != VG3_OK || vg3_write_u8(stream, minor_) != VG3_OK))
        return VG3_WRITE_FAILED;
    // Taken before the placeholder goes out, so it marks the field's first byte. The field is
    // eight bytes wide whatever the length, so the final value fits without moving the body.
    const int64_t position = stream.tell();
    if (position < 0) return VG3_WRITE_FAILED;
    length_position = position;
    return vg3_write_be64(stream, VG3_LENGTH_PLACEHOLDER) == VG3_OK ? VG3_OK : VG3_WRITE_FAILED;
}

// length_position must come from write: a header read from a file may have a shorter length field,
// and eight bytes written there would run into the body. On success the stream is back where it
// stood.
VG3Status VG3PacketHeader::patch_length(IoStream& stream, int64_t length_position,
                                        uint64_t length) const {
    const int64_t here = stream.tell();
    if (here < 0) return VG3_IO_ERROR;
    const int32_t sought = stream.seek(length_position, kSeekFromStart);
    if (sought != 0) return sought;
    if (vg3_write_be64(stream, length) != VG3_OK) return VG3_WRITE_FAILED;
    return stream.seek(here, kSeekFromStart);
}

// Has to mirror write field by field. It can differ from header_size_, since a file may store a
// kind of 5 in four bytes where write uses one.
uint32_t VG3PacketHeader::encoded_size() const {
    return 2 + vg3_field_width(static_cast<uint32_t>(kind_)) +
           vg3_field_width(static_cast<uint32_t>(sub_)) + (extra_ != 0 ? 4 : 0) +
           (tile_ != 0 ? 4 : 0) + ((major_ != 0 || minor_ != 0) ? 2 : 0) + 8;
}

}  // namespace Quillmark
