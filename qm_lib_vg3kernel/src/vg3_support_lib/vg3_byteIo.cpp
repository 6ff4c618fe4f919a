/*
 * Moves raw bytes and big-endian integers between memory and an IoStream. The 16, 32 and 64-bit
 * forms go through the two width loops, and these through vg3_read_bytes and vg3_write_bytes,
 * where a short transfer becomes a status.
 */
#include "vg3_byteIo.h"

namespace Quillmark {

VG3Status vg3_read_bytes(IoStream& stream, void* buffer, uint32_t count) {
    // A zero count leaves the stream untouched and buffer unread, so buffer may then be null.
    if (count == 0) return VG3_OK;
    return stream.read(buffer, count) == count ? VG3_OK : VG3_READ_FAILED;
}

VG3Status vg3_read_be_width(IoStream& stream, uint32_t width, uint64_t& value) {
    uint8_t bytes[8];
    // Cleared before the checks, so a failed call hands back 0 and not a stale value.
    value = 0;
    if (width > sizeof bytes) return VG3_INVALID_ARGUMENT;
    const VG3Status status = vg3_read_bytes(stream, bytes, width);
    if (status != VG3_OK) return status;
    // Bytes 12 34 at width 2 give 0x12, then (0x12 << 8) | 0x34 = 0x1234.
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return VG3_OK;
}

VG3Status vg3_read_u8(IoStream& stream, uint8_t& value) { return vg3_read_bytes(stream, &value, 1); }

VG3Status vg3_read_be16(IoStream& stream, uint16_t& value) {
    uint64_t v = 0;
    const VG3Status status = vg3_read_be_width(stream, 2, v);
    value = static_cast<uint16_t>(v);
    return status;
}

VG3Status vg3_read_be32(IoStream& stream, uint32_t& value) {
    uint64_t v = 0;
    const VG3Status status = vg3_read_be_width(stream, 4, v);
    value = static_cast<uint32_t>(v);
    return status;
}

VG3Status vg3_read_be64(IoStream& stream, uint64_t& value) { return vg3_read_be_width(stream, 8, value); }

VG3Status vg3_write_bytes(IoStream& stream, const void* buffer, uint32_t count) {
    if (count == 0) return VG3_OK;
    return stream.write(buffer, count) == count ? VG3_OK : VG3_WRITE_FAILED;
}

VG3Status vg3_write_be_width(IoStream& stream, uint32_t width, uint64_t value) {
    uint8_t bytes[8];
    if (width > sizeof bytes) return VG3_INVALID_ARGUMENT;
    // Width 2 of 0x1234 shifts by 8, then by 0, and stores 12 34.
    for (uint32_t i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    return vg3_write_bytes(stream, bytes, width);
}

VG3Status vg3_write_u8(IoStream& stream, uint8_t value) { return vg3_write_bytes(stream, &value, 1); }

VG3Status vg3_write_be16(IoStream& stream, uint16_t value) { return vg3_write_be_width(stream, 2, value); }

VG3Status vg3_write_be32(IoStream& stream, uint32_t value) { return vg3_write_be_width(stream, 4, value); }

VG3Status vg3_write_be64(IoStream& stream, uint64_t value) { return vg3_write_be_width(stream, 8, value); }

bool vg3_remaining_bytes(IoStream& stream, uint64_t& remaining) {
    remaining = 0;
    const int64_t here = stream.tell();
    if (here < 0) return false;
    if (stream.seek(0, kSeekFromEnd) != 0) return false;
    const int64_t end = stream.tell();
    // Seeks back before end is judged, so a failed tell at the end still restores the position.
    const bool back = stream.seek(here, kSeekFromStart) == 0;
    if (end < 0 || !back) return false;
    // A position at or past the end leaves 0; a negative difference would wrap in the cast.
    remaining = end > here ? static_cast<uint64_t>(end - here) : 0;
    return true;
}

void swap_bytes_4(uint32_t& value) {
    // 0x11223344 becomes 0x44332211.
    value = (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
            (value << 24);
}

}  // namespace Quillmark
