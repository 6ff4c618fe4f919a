// A whole single-tile decode through the decoder tool, at a level and scene
// taken from the input, on an arbitrary file. Where the whole level decodes,
// the scene must equal the same crop of it.
// Input: level (signed byte), scene corners x0, y0, x1, y1 (little-endian
// signed 16-bit, level coordinates), then the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_tile.h"
#include "qm_exception.h"
#include "vg3_decoderTool.h"

namespace {

using namespace Quillmark;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Cap of the target, not of the kit: the decode costs time linear in the
// window's area (a magnified level makes a tiny tile's window as large as
// the scene asked), and the target copies every byte of it.
constexpr uint64_t kMaxWindowBytes = 1u << 21;

struct Decoded {
    VG3Status status = VG3_OK;
    uint32_t sample_bytes = 0;
    std::vector<uint8_t> pixels;  // rows of the scene, pixel-interleaved
};

Decoded decode(fuzz::Tile& tile, const VG3Rect& scene, int8_t level) {
    Decoded d;
    VG3DecoderTool tool(tile.context.get());
    d.status = tool.initialize();
    if (d.status == VG3_OK) d.status = tool.set_scene(scene, level);
    if (d.status != VG3_OK) return d;
    d.sample_bytes = uint32_t(tool.description().band_count) * tool.description().bytes_per_sample;
    const VG3Rect& w = tool.decode_window();
    if (uint64_t(int64_t(w.x1) - w.x0 + 1) * uint64_t(int64_t(w.y1) - w.y0 + 1) * d.sample_bytes >
        kMaxWindowBytes) {
        d.status = VG3_OUT_OF_MEMORY;
        return d;
    }
    d.status = tool.prepare_strips();
    if (d.status != VG3_OK) return d;
    while (tool.has_more_strips()) {
        VG3Rect r{};
        const uint8_t* buffer = nullptr;
        uint32_t bytes = 0;
        d.status = tool.decode_strip(r, &buffer, bytes);
        if (d.status != VG3_OK) return d;
        check(r.x0 <= r.x1 && r.y0 <= r.y1);
        const uint64_t expected = uint64_t(r.x1 - r.x0 + 1) * uint64_t(r.y1 - r.y0 + 1) * d.sample_bytes;
        check(bytes == expected && (bytes == 0 || buffer != nullptr));
        // Every byte handed out must be readable.
        d.pixels.insert(d.pixels.end(), buffer, buffer + bytes);
    }
    d.status = tool.finish();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParamReader params(data, size);
    const int8_t level = int8_t(params.u8());
    VG3Rect scene;
    scene.x0 = int16_t(params.u16());
    scene.y0 = int16_t(params.u16());
    scene.x1 = int16_t(params.u16());
    scene.y1 = int16_t(params.u16());
    try {
        fuzz::Tile tile;
        if (!tile.open(params.rest(), params.rest_size())) return 0;
        const Decoded part = decode(tile, scene, level);
        if (part.status != VG3_OK || scene.x0 < 0 || scene.y0 < 0) return 0;

        // The same level whole: the scene is its crop. Scenes of a tile with
        // a region are placed by that region, so only plain tiles compare;
        // magnified (negative) levels are decoded above but not compared.
        const VG3ImageInfoRecord& r = *tile.info->record();
        if (r.has_region() || level < 0 || level > 31) return 0;
        const int32_t shift = level;
        const VG3Rect whole{0, 0, int32_t((r.width() - 1) >> shift), int32_t((r.height() - 1) >> shift)};
        const Decoded full = decode(tile, whole, level);
        if (full.status != VG3_OK || full.sample_bytes != part.sample_bytes) return 0;
        const size_t full_width = size_t(whole.x1 + 1);
        if (scene.x1 > whole.x1 || scene.y1 > whole.y1 || full.pixels.size() != full_width * size_t(whole.y1 + 1) * full.sample_bytes)
            return 0;
        const size_t row = size_t(scene.x1 - scene.x0 + 1) * part.sample_bytes;
        check(part.pixels.size() == row * size_t(scene.y1 - scene.y0 + 1));
        for (int32_t y = scene.y0; y <= scene.y1; ++y) {
            const uint8_t* want = &full.pixels[(size_t(y) * full_width + size_t(scene.x0)) * full.sample_bytes];
            const uint8_t* got = &part.pixels[size_t(y - scene.y0) * row];
            check(std::memcmp(want, got, row) == 0);
        }
    } catch (const Exception&) {
    }
    return 0;
}
