/*
 * Opens files from memory and decodes a region into a tightly packed byte vector that tests can
 * compare directly. decode_with_reader makes a decoder and hands it to decode_with_decoder, which
 * prepares the buffer, runs begin, decode and end, and copies the rows out.
 */
#include "reader_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "vg3_decoder.h"
#include "shared_bytes_stream.h"

namespace Quillmark {
namespace test {

std::unique_ptr<Stream> byte_stream(const std::vector<uint8_t>& bytes) {
    return std::unique_ptr<Stream>(new fixture::SharedBytesStream(bytes));
}

OpenReader::OpenReader(const std::vector<uint8_t>& file) : stream(byte_stream(file)) {
    // The reader keeps a raw stream pointer; the stream is declared first, so it is destroyed
    // last.
    reader.reset(new VG3Reader(stream.get()));
}

Decoded decode_with_reader(VG3Reader& reader, int level, const Region& region, int strip_rows,
                           uint8_t fill) {
    register_transformers();
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    // The reference cast throws std::bad_cast if the reader returns another kind of decoder.
    return decode_with_decoder(dynamic_cast<VG3Decoder&>(*decoder), level, region, strip_rows, fill);
}

Decoded decode_with_decoder(VG3Decoder& vg3, int level, const Region& region, int strip_rows,
                            uint8_t fill) {
    register_transformers();
    ImageDecoder* decoder = &vg3;
    Decoded out;
    out.width = region.width();
    out.height = region.height();
    out.pixel_bytes = vg3.output_format().bytes_per_pixel();
    ImageBuffer buffer(vg3.output_format());
    buffer.set_region(Region(Dimension(out.width, out.height)));
    buffer.set_strip_height(strip_rows);
    buffer.begin_decode();
    std::memset(buffer.data(), fill, size_t(buffer.row_stride()) * size_t(out.height));
    decoder->set_level(level);
    decoder->set_region(region);
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    // Rows may be padded to the stride, so only the pixel bytes are copied, before end_decode
    // closes the buffer.
    for (int32_t y = 0; y < out.height; ++y) {
        const uint8_t* row = buffer.data() + size_t(y) * size_t(buffer.row_stride());
        out.bytes.insert(out.bytes.end(), row, row + size_t(out.width) * size_t(out.pixel_bytes));
    }
    buffer.end_decode();
    return out;
}

}  // namespace test
}  // namespace Quillmark
