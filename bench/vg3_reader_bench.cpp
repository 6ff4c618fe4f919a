// The VG3 reader and decoder: opening a mosaic of 10 000 tiles and decoding
// a 1024 x 1024 window of it, and a 4096 x 4096 single tile decoded into an
// 8-bit RGB buffer (the host's path) beside the decoder tool alone. Reports
// time, megapixels per second and the peak heap, counted by the allocation
// hooks below; the file itself is not counted.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "qm_MemoryIoStream.h"
#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "shared_bytes_stream.h"
#include "vg3_container.h"
#include "vg3_decoder.h"
#include "vg3_decoderTool.h"
#include "vg3_file_builder.h"
#include "vg3_imageInfo.h"
#include "vg3_mosaic_builder.h"
#include "vg3_planesetContext.h"
#include "vg3_reader.h"
#include "vg3_tile_encoder.h"

#include "heap_peak.h"

using namespace Quillmark;
using fixture::CoefficientPlane;

namespace {

// Times opening a large mosaic, decoding a window of it, and decoding one large tile by two
// routes: through the reader into a caller's buffer, and strip by strip with the decoder tool. The
// encoded files are built on first use and shared between benchmarks. Each iteration notes the
// live heap, resets the peak to it, does its work and keeps the largest rise seen, so whatever was
// allocated before the loop stays out of the figure.
constexpr uint32_t kTile = 4096;

// The static is built on the first call and then returned by reference, so both mosaic benchmarks
// read the same bytes. Callers fetch it before their loop, which keeps the building out of time
// and peak.
const std::vector<uint8_t>& mosaic_file() {
    // 100 x 100 tiles of 48 x 48 pixels: a 4800 x 4800 mosaic.
    static const std::vector<uint8_t> file = fixture::grid_mosaic(100, 100, 48, 48, 3);
    return file;
}

const std::vector<uint8_t>& tile_file() {
    static const std::vector<uint8_t> file = [] {
        fixture::TileFileOptions o;
        o.coding.levels = 5;
        o.coding.subblock_size = 64;
        o.coding.color_transform = 4;
        return fixture::encode_tile_file(fixture::sample_image(kTile, kTile, 3, 255, 9), o);
    }();
    return file;
}

PixelProperties rgb8() { return PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8); }

// Decodes the region at the level into an 8-bit RGB buffer of its size.
bool decode_into_rgb(VG3Reader& reader, const Region& region, std::vector<uint8_t>& pixels) {
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    ImageBuffer buffer(rgb8(), pixels.data());
    buffer.set_region(Region(Dimension(region.width(), region.height())));
    buffer.begin_decode();
    decoder->set_level(0);
    decoder->set_region(region);
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    buffer.end_decode();
    return true;
}

void BM_OpenMosaic10000Tiles(benchmark::State& state) {
    const std::vector<uint8_t>& file = mosaic_file();
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base = g_live.load();
        // Without this reset, the peak left by setup or by an earlier iteration would be reported
        // as this one's.
        g_peak.store(base);
        fixture::SharedBytesStream stream(file);
        VG3Reader reader(&stream);
        std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
        benchmark::DoNotOptimize(decoder.get());
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["tiles"] = 10000;
    state.counters["file_MiB"] = double(file.size()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenMosaic10000Tiles)->Unit(benchmark::kMillisecond);

void BM_MosaicWindow1024(benchmark::State& state) {
    register_transformers();
    const std::vector<uint8_t>& file = mosaic_file();
    fixture::SharedBytesStream stream(file);
    VG3Reader reader(&stream);
    std::vector<uint8_t> pixels(1024u * 1024u * 3u);
    // The corners are inclusive: 2023 - 1000 + 1 = 1024. With 48-pixel tiles the window crosses
    // tile columns 20 to 42 and rows 31 to 52, so 23 * 22 = 506 of the 10000 tiles, many of them
    // only in part.
    const Region window(1000, 1500, 0, 2023, 2523, 0);
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base = g_live.load();
        g_peak.store(base);
        decode_into_rgb(reader, window, pixels);
        peak = std::max(peak, g_peak.load() - base);
    }
    // The counter holds the megapixels of one iteration, 1024 * 1024 / 1e6; the flag multiplies by
    // the iteration count and divides by time, so 10 ms per pass shows as about 105 per second.
    state.counters["MP"] = benchmark::Counter(1.048576, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MosaicWindow1024)->Unit(benchmark::kMillisecond);

void BM_SingleTileThroughReader(benchmark::State& state) {
    register_transformers();
    const std::vector<uint8_t>& file = tile_file();
    fixture::SharedBytesStream stream(file);
    VG3Reader reader(&stream);
    // These 48 MiB are allocated before the heap baseline is taken, so the reported peak covers
    // the decoder's own memory and not the output image.
    std::vector<uint8_t> pixels(size_t(kTile) * kTile * 3);
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base = g_live.load();
        g_peak.store(base);
        decode_into_rgb(reader, Region(Dimension(kTile, kTile)), pixels);
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["MP"] = benchmark::Counter(double(kTile) * kTile / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SingleTileThroughReader)->Unit(benchmark::kMillisecond);

// The decoder tool alone, strips of 128 rows, on the same file.
void BM_SingleTileToolAlone(benchmark::State& state) {
    const std::vector<uint8_t>& file = tile_file();
    std::unique_ptr<MemoryIoStream> stream = vg3build::memory_stream(file);
    VG3Container container(stream.get());
    VG3ImageInfo info(&container, 0, false);
    if (container.open() != VG3_OK || info.open() != VG3_OK) state.SkipWithError("open failed");
    VG3PlanesetContext context(&info);
    if (context.initialize() != VG3_OK) state.SkipWithError("planeset failed");
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base = g_live.load();
        g_peak.store(base);
        VG3DecoderTool tool(&context);
        tool.initialize();
        tool.set_strip_height(128);
        if (tool.set_scene(VG3Rect{0, 0, int32_t(kTile) - 1, int32_t(kTile) - 1}, 0) != VG3_OK ||
            tool.prepare_strips() != VG3_OK) {
            state.SkipWithError("scene failed");
            break;
        }
        uint64_t sum = 0;
        while (tool.has_more_strips()) {
            VG3Rect r{};
            const uint8_t* b = nullptr;
            uint32_t n = 0;
            if (tool.decode_strip(r, &b, n) != VG3_OK) {
                state.SkipWithError("strip failed");
                break;
            }
            // Reading one byte of each strip and passing the sum to DoNotOptimize keeps the output
            // in use without adding the cost of a copy.
            sum += b[0];
        }
        tool.finish();
        benchmark::DoNotOptimize(sum);
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["MP"] = benchmark::Counter(double(kTile) * kTile / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SingleTileToolAlone)->Unit(benchmark::kMillisecond);

}  // namespace
