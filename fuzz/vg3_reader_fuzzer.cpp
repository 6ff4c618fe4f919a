// The whole VG3 path: VG3Reader over an arbitrary file, its decoder into an
// image buffer at a level, window and strip height taken from the input,
// single tiles and mosaics alike. Where the whole level decodes, the window
// must equal its crop, with pixels outside the level left untouched.
// Input: level (signed byte), window x0, y0 (little-endian signed 16-bit),
// width, height (unsigned 16-bit), strip height (byte), then the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "shared_bytes_stream.h"
#include "vg3_decoder.h"
#include "vg3_reader.h"

namespace {

using namespace Quillmark;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Caps of the target, not of the module: larger buffers only cost time.
constexpr int64_t kMaxPixels = 1 << 18;
constexpr uint8_t kFill = 0x5A;

struct Picture {
    int32_t width = 0, height = 0, pixel = 0;
    std::vector<uint8_t> bytes;
};

bool decode(VG3Reader& reader, int level, const Region& region, int strip, Picture& out) {
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    VG3Decoder& vg3 = static_cast<VG3Decoder&>(*decoder);
    out.width = region.width();
    out.height = region.height();
    out.pixel = vg3.output_format().bytes_per_pixel();
    ImageBuffer buffer(vg3.output_format());
    buffer.set_region(Region(Dimension(out.width, out.height)));
    buffer.set_strip_height(strip);
    buffer.begin_decode();
    std::memset(buffer.data(), kFill, size_t(buffer.row_stride()) * size_t(out.height));
    decoder->set_level(level);
    decoder->set_region(region);
    decoder->begin();
    try {
        decoder->decode(buffer);
    } catch (const Exception&) {
        buffer.end_decode();
        return false;
    }
    decoder->end();
    for (int32_t y = 0; y < out.height; ++y) {
        const uint8_t* row = buffer.data() + size_t(y) * size_t(buffer.row_stride());
        out.bytes.insert(out.bytes.end(), row, row + size_t(out.width) * size_t(out.pixel));
    }
    buffer.end_decode();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParamReader params(data, size);
    const int level = int8_t(params.u8());
    const int32_t x0 = int16_t(params.u16());
    const int32_t y0 = int16_t(params.u16());
    const int32_t w = int32_t(params.u16() % 512) + 1;
    const int32_t h = int32_t(params.u16() % 512) + 1;
    const int strip = int(params.u8() % 200) + 1;
    static bool registered = false;
    if (!registered) {
        register_transformers();
        registered = true;
    }
    try {
        fixture::SharedBytesStream stream(std::vector<uint8_t>(params.rest(), params.rest() + params.rest_size()));
        VG3Reader reader(&stream);
        check(reader.width() > 0 && reader.height() > 0 && reader.band_count() > 0);
        if (level < -2 || level > 40) return 0;
        const Region window(x0, y0, 0, x0 + w - 1, y0 + h - 1, 0);
        Picture part;
        if (!decode(reader, level, window, strip, part)) return 0;

        const Dimension at = reader.dimensions_at_level(level);
        if (int64_t(at.width) * at.height > kMaxPixels) return 0;
        Picture whole;
        if (!decode(reader, level, Region(at), 128, whole)) return 0;
        check(whole.pixel == part.pixel);
        for (int32_t y = 0; y < part.height; ++y)
            for (int32_t x = 0; x < part.width; ++x) {
                const int64_t lx = int64_t(x0) + x, ly = int64_t(y0) + y;
                const uint8_t* got = &part.bytes[(size_t(y) * part.width + x) * part.pixel];
                if (lx < 0 || ly < 0 || lx >= whole.width || ly >= whole.height) {
                    for (int32_t i = 0; i < part.pixel; ++i) check(got[i] == kFill);
                } else {
                    const uint8_t* want = &whole.bytes[(size_t(ly) * whole.width + size_t(lx)) * whole.pixel];
                    check(std::memcmp(want, got, size_t(part.pixel)) == 0);
                }
            }
    } catch (const Exception&) {
    }
    return 0;
}
