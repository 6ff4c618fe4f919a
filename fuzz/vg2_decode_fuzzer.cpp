// The whole VG2 reader and decoder on one file: open it, decode a level and
// a window taken from the input, and where the whole level is small enough,
// check the window against the same crop of the whole level.
// Input: level (signed byte), window corners x0, y0, x1, y1 (little-endian
// signed 16-bit, level coordinates), mode and strip height (byte), then the
// file. In the mode byte, bit 7 measures the corners back from the level's
// far edges (scenes at the far corners of the largest declared images, where
// the whole level is never decoded: the scene in one strip must then equal
// the scene in strips), bit 6 gives the decoder a small budget (its refusals
// and their clean-up), and bits 0-5 hold the strip height.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_transformerRegistry.h"
#include "vg2_decoder.h"
#include "vg2_memory_file.h"
#include "vg2_reader.h"

namespace {

using namespace Quillmark;

// Size caps of the target (not of the module): every path shows on small
// scenes, and decode time grows with the pixels.
constexpr int64_t kMaxScenePixels = 1 << 14;
constexpr int32_t kMaxBands = 8;
constexpr int32_t kMaxStrips = 64;
constexpr uint64_t kSmallBudget = 256 << 10;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

int64_t extent(int64_t v, int32_t level) {
    if (level < 0) return v << -level;
    for (int32_t i = 0; i < level && v > 1; ++i) v = (v + 1) / 2;
    return v;
}

// Rows of the scene as float samples of the image's colour space; false
// when the decode raised a kit error.
bool decode(VG2Reader& reader, int32_t level, const Region& scene, int32_t strip, bool small_budget,
            std::vector<float>& out) {
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    if (small_budget) static_cast<VG2Decoder*>(decoder.get())->memory_budget().set_limit(kSmallBudget);
    decoder->set_level(level);
    decoder->set_region(scene);
    PixelProperties format(0, reader.color_space(), SAMPLE_FLOAT32);
    const int32_t w = scene.x1 - scene.x0 + 1, h = scene.y1 - scene.y0 + 1;
    ImageBuffer buffer(format);
    buffer.set_region(Region::make(0, 0, 0, w - 1, h - 1, 0));
    buffer.set_strip_height(strip);
    try {
        buffer.begin_decode();
        decoder->begin();
        try {
            decoder->decode(buffer);
        } catch (const Exception&) {
            decoder->end();
            buffer.end_decode();
            return false;
        }
        decoder->end();
        buffer.end_decode();
    } catch (const Exception&) {
        return false;
    }
    const size_t row = size_t(w) * size_t(format.samples_per_pixel());
    out.clear();
    for (int32_t y = 0; y < h; ++y) {
        const float* p = reinterpret_cast<const float*>(buffer.pixel_address(0, y));
        out.insert(out.end(), p, p + row);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (register_transformers(), true);
    (void)registered;
    fuzz::ParamReader params(data, size);
    const int32_t level = int8_t(params.u8()) % 8;
    const int32_t x0 = int16_t(params.u16()), y0 = int16_t(params.u16());
    const int32_t x1 = int16_t(params.u16()), y1 = int16_t(params.u16());
    const uint8_t mode = params.u8();
    const bool far = mode & 0x80, small_budget = mode & 0x40;
    int32_t strip = mode & 0x3F;
    if (x1 < x0 || y1 < y0 || int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxScenePixels) return 0;
    // Every strip builds a tree through all levels: a tall, thin scene in
    // strips of one row costs thousands of trees and shows nothing new.
    const int32_t fewest_rows = (y1 - y0 + kMaxStrips) / kMaxStrips;
    if (strip > 0 && strip < fewest_rows) strip = fewest_rows;
    try {
        VG2MemoryFile file(params.rest(), params.rest_size());
        VG2Reader reader(file.stream(), params.rest_size() % 8);
        if (reader.band_count() > kMaxBands) return 0;
        const int64_t w = extent(reader.width(), level), h = extent(reader.height(), level);
        Region scene = Region::make(x0, y0, 0, x1, y1, 0);
        if (far) {
            // Mirrored: x0 counts back from the last column, and so on.
            if (w - 1 - x1 < INT32_MIN || w - 1 - x0 > INT32_MAX || h - 1 - y1 < INT32_MIN || h - 1 - y0 > INT32_MAX)
                return 0;
            scene = Region::make(int32_t(w - 1 - x1), int32_t(h - 1 - y1), 0, int32_t(w - 1 - x0), int32_t(h - 1 - y0), 0);
        }
        std::vector<float> part;
        if (!decode(reader, level, scene, strip, small_budget, part)) return 0;
        if (far) {
            std::vector<float> whole;
            if (!decode(reader, level, scene, 0, small_budget, whole)) return 0;
            check(whole.size() == part.size() &&
                  std::memcmp(whole.data(), part.data(), part.size() * sizeof(float)) == 0);
            return 0;
        }

        if (w < 1 || h < 1 || w * h > kMaxScenePixels || x0 < 0 || y0 < 0 || x1 >= w || y1 >= h) return 0;
        std::vector<float> full;
        if (!decode(reader, level, Region::make(0, 0, 0, int32_t(w - 1), int32_t(h - 1), 0), 0, small_budget, full))
            return 0;
        const size_t samples = part.size() / size_t(int64_t(x1 - x0 + 1) * (y1 - y0 + 1));
        const size_t row = size_t(x1 - x0 + 1) * samples;
        check(full.size() == size_t(w * h) * samples);
        for (int32_t y = y0; y <= y1; ++y)
            check(std::memcmp(&full[(size_t(y) * size_t(w) + size_t(x0)) * samples], &part[size_t(y - y0) * row],
                              row * sizeof(float)) == 0);
    } catch (const Exception&) {
    }
    return 0;
}
