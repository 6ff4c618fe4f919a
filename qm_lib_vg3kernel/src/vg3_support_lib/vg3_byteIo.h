// Big-endian reads and writes over an IoStream, answered as VG3 statuses:
// a read that delivers fewer bytes than asked is VG3_READ_FAILED, a short
// write VG3_WRITE_FAILED.
#ifndef VG3_BYTE_IO_H
#define VG3_BYTE_IO_H

#include <cstdint>

#include "qm_ioStream.h"
#include "vg3_status.h"

namespace Quillmark {

VG3Status vg3_read_bytes(IoStream& stream, void* buffer, uint32_t count);
VG3Status vg3_read_u8(IoStream& stream, uint8_t& value);
VG3Status vg3_read_be16(IoStream& stream, uint16_t& value);
VG3Status vg3_read_be32(IoStream& stream, uint32_t& value);
VG3Status vg3_read_be64(IoStream& stream, uint64_t& value);
// Reads an unsigned big-endian value of 0 to 8 bytes, widened with zeros.
VG3Status vg3_read_be_width(IoStream& stream, uint32_t width, uint64_t& value);

VG3Status vg3_write_bytes(IoStream& stream, const void* buffer, uint32_t count);
VG3Status vg3_write_u8(IoStream& stream, uint8_t value);
VG3Status vg3_write_be16(IoStream& stream, uint16_t value);
VG3Status vg3_write_be32(IoStream& stream, uint32_t value);
VG3Status vg3_write_be64(IoStream& stream, uint64_t value);
// The low width bytes of value, most significant first.
VG3Status vg3_write_be_width(IoStream& stream, uint32_t width, uint64_t value);

// Bytes that remain from the stream's position to its end, found by seeking
// to the end and back. False when the stream cannot tell or seek.
bool vg3_remaining_bytes(IoStream& stream, uint64_t& remaining);

// Reverses the four bytes of a 32-bit value in place.
void swap_bytes_4(uint32_t& value);

}  // namespace Quillmark

#endif
