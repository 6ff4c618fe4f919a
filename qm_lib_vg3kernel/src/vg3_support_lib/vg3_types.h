// Sample data types of VG3 tiles, by data type code (0..14).
#ifndef VG3_TYPES_H
#define VG3_TYPES_H

#include <cstdint>

// VG3Rect: the stage headers reach it through this one.
#include "vg3_rect.h"

namespace Quillmark {

// Codes the image header packet produces.
constexpr int32_t VG3_DATA_UINT8 = 5;
constexpr int32_t VG3_DATA_UINT16 = 7;
constexpr int32_t VG3_DATA_INT16 = 8;
constexpr int32_t VG3_DATA_TYPE_LAST = 14;

// A code above 14 raises UnimplementedException.
uint32_t vg3_bits_per_sample(int32_t data_type);
// Bits rounded up to whole bytes.
uint32_t vg3_bytes_per_sample(int32_t data_type);
// Significant bits; a code above 14 raises UnimplementedException.
uint32_t vg3_precision(int32_t data_type);
// False for codes the table does not list.
bool vg3_is_signed(int32_t data_type);

}  // namespace Quillmark

#endif
