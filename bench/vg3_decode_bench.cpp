// Single-tile decode of a 4096 x 4096 RGB tile at full resolution and at a
// reduced level: the whole path from an in-memory file through the decoder
// tool, and the coefficient path alone (plane lists in memory: subblock
// decoding, block cache, colour transform, inverse 5/3, strip output).
// Reports megapixels per second and the peak heap the decode holds, counted
// by the allocation hooks below; the file itself is not counted.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "DecodeBase.h"
#include "qm_MemoryIoStream.h"
#include "vg3_container.h"
#include "vg3_decoderTool.h"
#include "vg3_file_builder.h"
#include "vg3_imageInfo.h"
#include "vg3_planesetContext.h"
#include "VG3StripDecoder.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_passList.h"
#include "vg3_tile_encoder.h"

#include "heap_peak.h"

using namespace Quillmark;
using fixture::CoefficientPlane;

namespace {

constexpr uint32_t kSize = 4096;

// A natural-looking picture: smooth shading, edges and mild texture.
std::vector<CoefficientPlane> make_image() {
    std::vector<CoefficientPlane> img(3, CoefficientPlane(kSize, kSize));
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int32_t noise = int32_t((seed >> 16) & 7) - 3;
            const int32_t shade = int32_t((x / 16 + y / 24) % 160);
            const int32_t edge = ((x / 300 + y / 200) & 1) ? 60 : 0;
            for (int b = 0; b < 3; ++b) {
                const int32_t v = shade + edge + noise + b * 20;
                img[b].at(x, y) = v < 0 ? 0 : (v > 255 ? 255 : v);
            }
        }
    }
    return img;
}

struct Tile {
    fixture::TileEncoderOptions options;
    std::unique_ptr<fixture::EncodedSubblocks> coded;
    std::unique_ptr<VG3ImageInfoRecord> record;
};

const Tile& tile() {
    static Tile t = [] {
        Tile t;
        t.options.levels = 5;
        t.options.subblock_size = 64;
        t.options.color_transform = 4;
        fixture::SubbandPyramid pyr = fixture::encode_coefficients(make_image(), t.options);
        t.coded.reset(new fixture::EncodedSubblocks(pyr, t.options));
        VG3ImageInfoFields f;
        f.width = kSize;
        f.height = kSize;
        f.level_count = t.options.levels;
        f.band_count = 3;
        f.plane_count = 32;
        f.subblock_size = t.options.subblock_size;
        f.data_type = 5;
        f.range_max = 255;
        f.color_space = 10;
        f.color_transform = t.options.color_transform;
        f.reserved2 = 1;
        t.record.reset(new VG3ImageInfoRecord(f));
        return t;
    }();
    return t;
}

// The plane store is replaced by the encoder's plane lists held in memory.
class MemoryDecodeBase : public DecodeBase {
public:
    explicit MemoryDecodeBase(const Tile& t) : DecodeBase(*t.record, nullptr, nullptr, nullptr), t_(t) {}

protected:
    VG3Status collect_passes(uint8_t subband, uint32_t subblock, PassListSet& passes) override {
        t_.coded->fill_pass_lists(subband, subblock, passes);
        return VG3_OK;
    }

private:
    const Tile& t_;
};

// Decodes columns 0 .. width - 1 and rows 0 .. height - 1 of a level through
// the coefficient path; the peak heap it holds goes to peak_MiB.
void decode_window(benchmark::State& state, uint8_t level, uint32_t width, uint32_t height) {
    const Tile& t = tile();
    const uint32_t lw = ((kSize - 1) >> level) + 1;
    const uint32_t strip = 128;
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base_live = g_live.load();
        g_peak.store(base_live);
        MemoryDecodeBase base(t);
        VG3Status status = VG3_FAILURE;
        VG3StripDecoder dec(VG3Rect{0, 0, int32_t(width) - 1, int32_t(height) - 1},
                            uint8_t(t.options.levels - level), lw, lw, 3, int8_t(level), 0, base,
                            false, status);
        dec.set_parameters(false, false, false, false, false, 0, 255, 5, 3, 3);
        dec.allocate_band_buffers();
        dec.set_strip_height(strip);
        if (dec.init() != VG3_OK) state.SkipWithError("init failed");
        uint64_t sum = 0;
        for (uint32_t y = 0; y < height; y += strip) {
            const uint8_t* out = nullptr;
            const int32_t y1 = int32_t(std::min(height - 1, y + strip - 1));
            if (dec.next_strip(VG3Rect{0, int32_t(y), int32_t(width) - 1, y1}, &out) != VG3_OK) {
                state.SkipWithError("strip failed");
                break;
            }
            sum += out[0];
        }
        benchmark::DoNotOptimize(sum);
        dec.release();
        peak = std::max(peak, g_peak.load() - base_live);
    }
    const double pixels = double(width) * height;
    state.counters["MP"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}

void decode_level(benchmark::State& state) {
    const uint8_t level = uint8_t(state.range(0));
    const uint32_t w = ((kSize - 1) >> level) + 1;
    decode_window(state, level, w, w);
}

// A 1024-column window 1024 and 4096 rows high: the peak must not grow with
// the height.
void decode_window_height(benchmark::State& state) {
    decode_window(state, 0, 1024, uint32_t(state.range(0)));
}

const std::vector<uint8_t>& tile_file() {
    static const std::vector<uint8_t> file = [] {
        fixture::TileFileOptions o;
        o.coding = tile().options;
        o.color_space = 10;
        return fixture::encode_tile_file(make_image(), o);
    }();
    return file;
}

// The whole single-tile path: container, plane index, plane store client,
// decoder tool, strips of 128 rows.
void decode_file_level(benchmark::State& state) {
    const std::vector<uint8_t>& file = tile_file();
    const int8_t level = int8_t(state.range(0));
    const uint32_t w = ((kSize - 1) >> level) + 1;
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base_live = g_live.load();
        g_peak.store(base_live);
        stream->seek(0, kSeekFromStart);
        VG3Container container(stream.get());
        VG3ImageInfo info(&container, 0, false);
        VG3PlanesetContext context(&info);
        if (container.open() != VG3_OK || info.open() != VG3_OK || context.initialize() != VG3_OK) {
            state.SkipWithError("open failed");
            break;
        }
        VG3DecoderTool tool(&context);
        tool.initialize();
        tool.set_strip_height(128);
        if (tool.set_scene(VG3Rect{0, 0, int32_t(w) - 1, int32_t(w) - 1}, level) != VG3_OK ||
            tool.prepare_strips() != VG3_OK) {
            state.SkipWithError("scene failed");
            break;
        }
        uint64_t sum = 0;
        while (tool.has_more_strips()) {
            VG3Rect r{};
            const uint8_t* buf = nullptr;
            uint32_t bytes = 0;
            if (tool.decode_strip(r, &buf, bytes) != VG3_OK) {
                state.SkipWithError("strip failed");
                break;
            }
            sum += buf[0];
        }
        tool.finish();
        benchmark::DoNotOptimize(sum);
        peak = std::max(peak, g_peak.load() - base_live);
    }
    const double pixels = double(w) * w;
    state.counters["MP"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = double(file.size()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(decode_file_level)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decode_level)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decode_window_height)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
