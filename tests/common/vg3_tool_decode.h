// Decodes through the decoder tool of one tile file alone: the reference
// the reader and the filter tests check their decodes against.
#ifndef TEST_COMMON_VG3_TOOL_DECODE_H
#define TEST_COMMON_VG3_TOOL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vg3_types.h"

namespace Quillmark {
namespace test {

// The samples of a decode, pixel after pixel in the decoder's own format.
struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixel_bytes = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* pixel(int32_t x, int32_t y) const {
        return bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(pixel_bytes);
    }
};

// The whole level through the decoder tool of one tile file alone, or the
// given scene of it (each strip as wide as the scene; the rows the tool
// delivers).
Decoded decode_with_tool(const std::vector<uint8_t>& file, int8_t level,
                         const VG3Rect* scene = nullptr);

}  // namespace test
}  // namespace Quillmark

#endif
