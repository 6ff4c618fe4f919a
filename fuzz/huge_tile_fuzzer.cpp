// Small scenes of very large sparse tiles: the tile's sizes, level count and
// subblock size come from the input (any size the header accepts), its plane
// records are the input's remaining bytes, and the scene sits at an offset
// from an edge of the level, or at the 32-bit limits. Output is at most
// 64 x 64 pixels. A tile without records decodes as 128 everywhere.
// Input (little-endian): width u32, height u32, levels u8, subblock u16,
// bands u8, planes u8, options u8 (bit 0: no DC shift), level i8,
// placement u8 (bits 0-1 x, 2-3 y: 0 at the offset, 1 at the offset from
// the far edge, 2 from INT32_MIN to the start, 3 from the far edge to
// INT32_MAX), x i32, y i32, scene width - 1 u8,
// scene height - 1 u8, then the plane records.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "qm_exception.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_imageInfo.h"
#include "vg3_planesetContext.h"
#include "vg3_sparse_tile.h"

namespace {

using namespace Quillmark;

// Kept well inside the fuzzer's memory limit under the sanitizers.
constexpr uint64_t kDecodeBudget = 256ull << 20;
constexpr int32_t kMaxSceneSide = 64;
constexpr uint64_t kMaxCodedWork = 1u << 22;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

int32_t clamp32(int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// One side of the scene; whatever the mode, at most side samples of it lie
// inside the level.
int32_t place(uint8_t mode, int32_t offset, int64_t level_side, int32_t side, int32_t& end) {
    int64_t start = 0, last = 0;
    switch (mode & 3) {
        case 0: start = offset; last = start + side - 1; break;
        case 1: start = level_side - side - int64_t(offset); last = start + side - 1; break;
        case 2: start = INT32_MIN; last = side - 1; break;
        default: start = level_side - side; last = INT32_MAX; break;
    }
    end = clamp32(last);
    return clamp32(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParamReader params(data, size);
    fixture::SparseTileOptions o;
    o.width = params.u32();
    o.height = params.u32();
    o.levels = uint8_t(params.u8() % 64);
    o.subblock = params.u16();
    o.bands = uint16_t(1 + params.u8() % 3);
    o.planes = uint8_t(1 + params.u8() % 32);
    const uint8_t options = params.u8();
    o.color_transform = (options & 1) ? 1 : 19;
    const int8_t level = int8_t(params.u8());
    const uint8_t placement = params.u8();
    const int32_t x = int32_t(params.u32());
    const int32_t y = int32_t(params.u32());
    const int32_t sw = 1 + params.u8() % kMaxSceneSide;
    const int32_t sh = 1 + params.u8() % kMaxSceneSide;
    o.plane_bytes.assign(params.rest(), params.rest() + params.rest_size());
    // Coded planes cost time per coefficient of a whole subblock, whatever
    // the scene: with records, subblocks stay small enough for many runs.
    if (!o.plane_bytes.empty() && uint64_t(o.subblock) * o.subblock * o.planes * o.bands > kMaxCodedWork)
        return 0;
    const bool flat = o.plane_bytes.empty() && o.color_transform == 19;
    try {
        const std::vector<uint8_t> file = fixture::sparse_tile_file(o);
        std::unique_ptr<MemoryIoStream> stream = fuzz::memory_io(file.data(), file.size());
        VG3Container container(stream.get());
        if (container.open() != VG3_OK) return 0;
        VG3ImageInfo info(&container, 0, false);
        if (info.open() != VG3_OK || !info.record()) return 0;
        VG3PlanesetContext context(&info);
        if (context.initialize() != VG3_OK || !context.record()) return 0;
        VG3DecoderTool tool(&context);
        if (tool.initialize() != VG3_OK) return 0;
        tool.memory_budget().set_limit(kDecodeBudget);

        VG3Rect whole{0, 0, int32_t(o.width - 1), int32_t(o.height - 1)}, at{};
        if (tool.size_at_level(whole, level, at) != VG3_OK) return 0;
        VG3Rect scene{};
        scene.x0 = place(placement, x, int64_t(at.x1) + 1, sw, scene.x1);
        scene.y0 = place(uint8_t(placement >> 2), y, int64_t(at.y1) + 1, sh, scene.y1);
        if (tool.set_scene(scene, level) != VG3_OK || tool.prepare_strips() != VG3_OK) return 0;
        const VG3Rect window = tool.decode_window();
        check(int64_t(window.x1) - window.x0 < kMaxSceneSide && int64_t(window.y1) - window.y0 < kMaxSceneSide);
        const uint32_t pixel_bytes = uint32_t(tool.description().band_count) * tool.description().bytes_per_sample;
        uint64_t total = 0;
        while (tool.has_more_strips()) {
            VG3Rect r{};
            const uint8_t* buffer = nullptr;
            uint32_t bytes = 0;
            if (tool.decode_strip(r, &buffer, bytes) != VG3_OK) return 0;
            check(r.x0 >= window.x0 && r.x1 <= window.x1 && r.y0 >= window.y0 && r.y1 <= window.y1);
            check(bytes == uint64_t(r.x1 - r.x0 + 1) * uint64_t(r.y1 - r.y0 + 1) * pixel_bytes);
            for (uint32_t i = 0; i < bytes; ++i) check(!flat || buffer[i] == 128);
            total += bytes;
        }
        check(total == uint64_t(int64_t(window.x1) - window.x0 + 1) * uint64_t(window.y1 - window.y0 + 1) * pixel_bytes);
        tool.finish();
    } catch (const Exception&) {
    }
    return 0;
}
