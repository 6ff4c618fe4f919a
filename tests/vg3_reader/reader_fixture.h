// Shared helpers of the reader tests: files in memory streams, decodes
// through the reader into buffers, and decodes through the decoder tool
// alone as the reference.
#ifndef TEST_VG3_READER_FIXTURE_H
#define TEST_VG3_READER_FIXTURE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_geometry.h"
#include "qm_pixelProperties.h"
#include "qm_stream.h"
#include "vg3_decoder.h"
#include "vg3_reader.h"
#include "vg3_tool_decode.h"
#include "vg3_types.h"

namespace Quillmark {
namespace test {

// A memory stream holding the bytes, at position 0.
std::unique_ptr<Stream> byte_stream(const std::vector<uint8_t>& bytes);

struct OpenReader {
    std::unique_ptr<Stream> stream;
    std::unique_ptr<VG3Reader> reader;
    explicit OpenReader(const std::vector<uint8_t>& file);
};

// Decodes the region at the level through a decoder of the reader into a
// buffer the region's size in the decoder's output format; strip_rows is
// the buffer's strip height. `fill` is written over the buffer after its
// begin_decode, so untouched pixels keep it.
Decoded decode_with_reader(VG3Reader& reader, int level, const Region& region,
                           int strip_rows = 128, uint8_t fill = 0);
// The same through a decoder the caller made with the reader.
Decoded decode_with_decoder(VG3Decoder& decoder, int level, const Region& region,
                            int strip_rows = 128, uint8_t fill = 0);

}  // namespace test
}  // namespace Quillmark

#endif
