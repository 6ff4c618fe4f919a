/*
 * Parses the body of an image header packet in fixed big-endian order: flag word, record fields,
 * then an optional region block. VG3HeaderPacketReader::read checks the length and the flags
 * first, lets read_image_info_record fill and check the fields, and adds to them what only the
 * flag word tells. The packet gets its record once the fields and region have passed, so a refusal
 * before that point leaves the packet unchanged.
 */
#include "vg3_headerPacketReader.h"

#include <memory>
#include <new>

#include "vg3_byteIo.h"

namespace Quillmark {

namespace {

// Bits 0, 6, 8-14 and 18-63 are refused before the record is read.
constexpr uint64_t REFUSED_FLAGS = (1ull << 0) | (1ull << 6) | (0x7Full << 8) | (~0ull << 18);

// Bit 3 switches bits 4 and 5 on; without it they are ignored. Bits 3 and 5 (0x28) give 1, bits 3
// and 4 (0x18) give 2, all three (0x38) give 4, and bit 3 alone gives 0.
uint8_t reserved_width_of_flags(uint64_t flags) {
    if (!(flags & VG3_HEADER_FLAG_RESERVED_WIDTH)) return 0;
    const bool present = (flags & VG3_HEADER_FLAG_RESERVED_PRESENT) != 0;
    if (!(flags & VG3_HEADER_FLAG_RESERVED_WIDE)) return present ? 1 : 0;
    return present ? 4 : 2;
}

// The byte alone tells signed from unsigned: 15 selects the signed 16-bit type, 16 the unsigned
// one. Values other than these and 8 are refused.
VG3Status data_type_of_precision(uint8_t precision, int32_t& data_type) {
    switch (precision) {
    case 8: data_type = VG3_DATA_UINT8; return VG3_OK;
    case 16: data_type = VG3_DATA_UINT16; return VG3_OK;
    case 15: data_type = VG3_DATA_INT16; return VG3_OK;
    default: return VG3_READ_FAILED;
    }
}

VG3Status read_i32(IoStream& stream, int32_t& value) {
    uint32_t v = 0;
    const VG3Status status = vg3_read_be32(stream, v);
    value = static_cast<int32_t>(v);
    return status;
}

}  // namespace

VG3Status read_image_info_record(IoStream& stream, const VG3PacketHeader& header,
                                 VG3ImageInfoFields& f) {
    if (header.major_version() != 0 || header.minor_version() != 0) return VG3_READ_FAILED;
    uint8_t levels = 0, planes = 0, precision = 0;
    uint8_t color_space = 0, reserved1 = 0, color_transform = 0, transform_kind = 0, reserved2 = 0;
    uint16_t bands = 0, subblock = 0;
    uint32_t width = 0, height = 0;
    int32_t range_min = 0, range_max = 0, synthesis = 0;
    // The || chain keeps the reads in body order and stops at the first short one. The fields take
    // 32 bytes, which with the 8-byte flag word make VG3_HEADER_BODY_SIZE.
    if (vg3_read_be32(stream, width) != VG3_OK || vg3_read_be32(stream, height) != VG3_OK ||
        vg3_read_u8(stream, levels) != VG3_OK || vg3_read_be16(stream, bands) != VG3_OK ||
        vg3_read_u8(stream, planes) != VG3_OK || vg3_read_be16(stream, subblock) != VG3_OK ||
        vg3_read_u8(stream, precision) != VG3_OK || read_i32(stream, range_min) != VG3_OK ||
        read_i32(stream, range_max) != VG3_OK || vg3_read_u8(stream, color_space) != VG3_OK ||
        vg3_read_u8(stream, reserved1) != VG3_OK ||
        vg3_read_u8(stream, color_transform) != VG3_OK || read_i32(stream, synthesis) != VG3_OK ||
        vg3_read_u8(stream, transform_kind) != VG3_OK || vg3_read_u8(stream, reserved2) != VG3_OK)
        return VG3_READ_FAILED;
    int32_t data_type = 0;
    if (data_type_of_precision(precision, data_type) != VG3_OK) return VG3_READ_FAILED;
    if (reserved2 < 1 || reserved2 > 5) return VG3_READ_FAILED;

    f = VG3ImageInfoFields();
    f.tile_index = header.tile();
    f.width = width;
    f.height = height;
    f.level_count = levels;
    f.band_count = bands;
    f.plane_count = planes;
    f.subblock_size = subblock;
    f.data_type = data_type;
    f.range_min = range_min;
    f.range_max = range_max;
    f.color_space = color_space;
    f.reserved1 = reserved1;
    f.color_transform = color_transform;
    f.transform_kind = transform_kind;
    f.reserved2 = reserved2;
    f.synthesis_mode = synthesis;
    // reserved_value_width is still 0 here; VG3HeaderPacketReader::read sets it afterwards, and
    // only to values this check accepts.
    return VG3ImageInfoRecord::check_fields(f);
}

VG3Status VG3HeaderPacketReader::read(IoStream& stream, uint64_t body_length) {
    uint64_t extent = 0;
    if (!vg3_body_extent(stream, body_length, extent)) return VG3_READ_FAILED;
    uint64_t flags = 0;
    if (extent < 8 || vg3_read_be64(stream, flags) != VG3_OK) return VG3_READ_FAILED;
    if (flags & REFUSED_FLAGS) return VG3_UNSUPPORTED;

    const bool has_region = (flags & VG3_HEADER_FLAG_REGION) != 0;
    // Needs 40 bytes, or 57 with a region; longer bodies pass and their tail stays unread.
    if (extent < VG3_HEADER_BODY_SIZE + (has_region ? VG3_HEADER_REGION_SIZE : 0))
        return VG3_READ_FAILED;
    VG3ImageInfoFields fields;
    VG3Status status = read_image_info_record(stream, packet_.header(), fields);
    if (status != VG3_OK) return status;
    fields.reserved_value_width = reserved_width_of_flags(flags);
    fields.has_record_tag = (flags & VG3_HEADER_FLAG_RECORD_TAG) != 0;

    VG3Rect region{0, 0, 0, 0};
    uint8_t level_offset = 0;
    if (has_region) {
        uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (vg3_read_be32(stream, x0) != VG3_OK || vg3_read_be32(stream, y0) != VG3_OK ||
            vg3_read_be32(stream, x1) != VG3_OK || vg3_read_be32(stream, y1) != VG3_OK ||
            vg3_read_u8(stream, level_offset) != VG3_OK)
            return VG3_READ_FAILED;
        // A coordinate of 2^31 or more turns negative in the cast, which check_region then
        // refuses.
        region = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                  static_cast<int32_t>(y1)};
        status = VG3ImageInfoRecord::check_region(fields, region, level_offset);
        if (status != VG3_OK) return status;
    }

    try {
        std::unique_ptr<VG3ImageInfoRecord> record(new VG3ImageInfoRecord(fields));
        if (has_region) record->set_region(region, level_offset);
        // release() hands the record to the packet, which is told that it owns it.
        packet_.set_record(record.release(), true);
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    if (flags & VG3_HEADER_FLAG_OPTION) return VG3_UNSUPPORTED;
    packet_.set_option_byte(0);
    // Comes last because set_record and set_option_byte change bits 15 and 17 of the stored word.
    packet_.set_flags(flags);
    return VG3_OK;
}

}  // namespace Quillmark
