/*
 * Serialises an image header packet: flag word, record fields, then the region block if the record
 * has one. The record decides the flag bits that describe it, and the packet's own word supplies
 * the rest. Fields go out in the order read_image_info_record takes them in, so a change to either
 * side needs the same change in the other.
 */
#include "vg3_headerPacketWriter.h"

#include "qm_exception.h"
#include "vg3_byteIo.h"

namespace Quillmark {

namespace {

constexpr const char* WRITER_SOURCE = "vg3_headerPacketWriter.cpp";
constexpr int OPTION_LINE = 191;

// Bits that flags_of_record decides. The packet's word is cleared of them before the merge, so a
// bit that function can set must also be in this mask, or a stale one would survive.
constexpr uint64_t RECORD_FLAGS = VG3_HEADER_FLAG_RECORD_TAG | VG3_HEADER_FLAG_RESERVED_WIDTH |
                                  VG3_HEADER_FLAG_RESERVED_WIDE |
                                  VG3_HEADER_FLAG_RESERVED_PRESENT | VG3_HEADER_FLAG_REGION;

// Inverse of reserved_width_of_flags in the reader: width 1 gives 0x28, 2 gives 0x18, 4 gives
// 0x38, and other widths set none of the three bits.
uint64_t flags_of_record(const VG3ImageInfoRecord& record) {
    uint64_t flags = record.has_record_tag() ? VG3_HEADER_FLAG_RECORD_TAG : 0;
    switch (record.reserved_value_width()) {
    case 1: flags |= VG3_HEADER_FLAG_RESERVED_WIDTH | VG3_HEADER_FLAG_RESERVED_PRESENT; break;
    case 2: flags |= VG3_HEADER_FLAG_RESERVED_WIDTH | VG3_HEADER_FLAG_RESERVED_WIDE; break;
    case 4:
        flags |= VG3_HEADER_FLAG_RESERVED_WIDTH | VG3_HEADER_FLAG_RESERVED_WIDE |
                 VG3_HEADER_FLAG_RESERVED_PRESENT;
        break;
    default: break;
    }
    if (record.has_region()) flags |= VG3_HEADER_FLAG_REGION;
    return flags;
}

// The same three precisions the reader can map back to a data type.
bool is_stored_precision(uint8_t precision) {
    return precision == 8 || precision == 15 || precision == 16;
}

}  // namespace

VG3Status write_image_info_record(IoStream& s, const VG3ImageInfoRecord& r) {
    // Refused before any field is written, though VG3HeaderPacketWriter::write has already put out
    // the flag word by then.
    if (!is_stored_precision(r.precision())) return VG3_INVALID_ARGUMENT;
    if (vg3_write_be32(s, r.width()) != VG3_OK || vg3_write_be32(s, r.height()) != VG3_OK ||
        vg3_write_u8(s, r.level_count()) != VG3_OK || vg3_write_be16(s, r.band_count()) != VG3_OK ||
        vg3_write_u8(s, r.plane_count()) != VG3_OK ||
        vg3_write_be16(s, r.subblock_size()) != VG3_OK ||
        vg3_write_u8(s, r.precision()) != VG3_OK ||
        vg3_write_be32(s, static_cast<uint32_t>(r.range_min())) != VG3_OK ||
        vg3_write_be32(s, static_cast<uint32_t>(r.range_max())) != VG3_OK ||
        vg3_write_u8(s, static_cast<uint8_t>(r.color_space())) != VG3_OK ||
        vg3_write_u8(s, static_cast<uint8_t>(r.reserved1())) != VG3_OK ||
        vg3_write_u8(s, static_cast<uint8_t>(r.color_transform())) != VG3_OK ||
        vg3_write_be32(s, static_cast<uint32_t>(r.synthesis_mode())) != VG3_OK ||
        vg3_write_u8(s, static_cast<uint8_t>(r.transform_kind())) != VG3_OK ||
        vg3_write_u8(s, static_cast<uint8_t>(r.reserved2())) != VG3_OK)
        return VG3_WRITE_FAILED;
    return VG3_OK;
}

VG3Status VG3HeaderPacketWriter::write(IoStream& stream) {
    const VG3ImageInfoRecord* record = packet_.record();
    if (!record) return VG3_INVALID_STATE;
    // With packet flags 6 and a record that has no tag, width 4 and a region, 6 drops to 2, the
    // record adds 0x8038, and 0x803A is written.
    const uint64_t flags = (packet_.flags() & ~RECORD_FLAGS) | flags_of_record(*record);
    if (vg3_write_be64(stream, flags) != VG3_OK) return VG3_WRITE_FAILED;
    const VG3Status status = write_image_info_record(stream, *record);
    if (status != VG3_OK) return status;
    if (record->has_region()) {
        const VG3Rect& r = record->region();
        if (vg3_write_be32(stream, static_cast<uint32_t>(r.x0)) != VG3_OK ||
            vg3_write_be32(stream, static_cast<uint32_t>(r.y0)) != VG3_OK ||
            vg3_write_be32(stream, static_cast<uint32_t>(r.x1)) != VG3_OK ||
            vg3_write_be32(stream, static_cast<uint32_t>(r.y1)) != VG3_OK ||
            vg3_write_u8(stream, record->region_level_offset()) != VG3_OK)
            return VG3_WRITE_FAILED;
    }
    if (flags & VG3_HEADER_FLAG_OPTION) throw UnimplementedException(WRITER_SOURCE, OPTION_LINE);
    return VG3_OK;
}

}  // namespace Quillmark
