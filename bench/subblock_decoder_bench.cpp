// Bit-plane decoding of realistic subblocks: the coefficients of a
// synthetic photograph-like image after a 5-level 5/3 analysis, coded
// plane by plane with the test-side pass encoder, 64 x 64 subblocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "vg3_pass_encoder.h"
#include "vg3_passList.h"
#include "vg3_subblockDecoder.h"
#include "wavelet53_forward.h"

namespace Quillmark {
namespace {

// 512 halves evenly five times, down to 16.
constexpr uint32_t kSize = 512;
constexpr uint16_t kSubblock = 64;
constexpr uint8_t kLevels = 5;

// Smooth shading, a few hard edges and some fine texture, like a photograph.
fixture::CoefficientPlane natural_image() {
    fixture::CoefficientPlane img(kSize, kSize);
    // A fixed start value makes every run code the same image, so results can be compared between
    // runs.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            double v = 90 + 60 * std::sin(x * 0.011) * std::cos(y * 0.017) + 0.1 * x;
            const double dx = double(x) - 300, dy = double(y) - 200;
            if (dx * dx + dy * dy < 90.0 * 90.0) v += 55;  // a disc
            // Replaces the shading instead of adding to it: 8-pixel squares alternate between 30
            // and 55, giving hard edges in both directions.
            if (x > 60 && x < 180 && y > 320 && y < 460) v = 30 + ((x / 8 + y / 8) % 2) * 25;  // a patterned patch
            noise = noise * 1103515245u + 12345u;
            // Uses the upper half of the generator's state, because the low bits of such a
            // generator repeat after short periods. The result is -4 .. 4.
            v += double((noise >> 16) % 9) - 4;  // grain
            const int s = int(v);
            img.at(x, y) = (s < 0 ? 0 : (s > 255 ? 255 : s)) - 128;
        }
    return img;
}

// The records in passes point into the bytes held by planes, so planes must stay alive and
// unchanged as long as passes is used. Moving the struct is fine, because a moved vector hands
// over its storage without relocating the elements.
struct CodedSubblock {
    SubblockWindow window;
    std::vector<EncodedPlane> planes;
    std::unique_ptr<PassListSet> passes;
};

struct CodedTile {
    std::vector<CodedSubblock> blocks;
    uint64_t coefficients = 0;
    uint64_t coded_bytes = 0;
    // Blocks without coded planes add nothing here, though their coefficients are still counted
    // above.
    uint64_t visits = 0;  // coefficients times coded planes: one decision or more each
};

// Planes at or above raw_from are coded raw; planes past last_plane are cut.
CodedTile code_tile(uint8_t raw_from, uint8_t last_plane) {
    // The image is passed as a single band, so only subbands[0] is read below.
    const fixture::SubbandPyramid pyramid = fixture::analyse_pyramid({natural_image()}, kLevels, false);
    CodedTile tile;
    const std::vector<fixture::CoefficientPlane>& bands = pyramid.subbands[0];
    for (uint8_t b = 0; b < bands.size(); ++b) {
        const fixture::CoefficientPlane& band = bands[b];
        for (uint32_t y0 = 0; y0 < band.height; y0 += kSubblock)
            for (uint32_t x0 = 0; x0 < band.width; x0 += kSubblock) {
                // Blocks at the right and bottom edges may be smaller, and so is the single block
                // of a subband under 64 wide: a 16 x 16 band gives w = h = 16.
                const uint16_t w = uint16_t(std::min<uint32_t>(kSubblock, band.width - x0));
                const uint16_t h = uint16_t(std::min<uint32_t>(kSubblock, band.height - y0));
                std::vector<int32_t> v(size_t(w) * h);
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x) v[size_t(y) * w + x] = band.at(x0 + x, y0 + y);
                CodedSubblock blk;
                blk.window = SubblockWindow::whole(b, 0, w, h);
                const uint8_t first = first_plane_needed(v);
                // If the first plane a block needs lies past the cut, nothing is encoded and
                // planes stays empty.
                if (first <= last_plane) {
                    PassEncoder enc(b, w, h, 0, w - 1, 0, h - 1);
                    // One bit per raw plane: raw_from 28 gives 0xF0000000, planes 28 .. 31. The
                    // value 32 means no raw planes and is handled apart, since shifting a 32-bit
                    // value by 32 is undefined.
                    const uint32_t raw = raw_from >= 32 ? 0u : ~((1u << raw_from) - 1u);
                    blk.planes = enc.encode(v, first, last_plane, raw);
                }
                blk.passes.reset(new PassListSet(1));
                PassList& list = blk.passes->replace(0);
                PlaneRecord none;
                // front() must not be called on an empty vector; with start 0 the loop below adds
                // nothing for such a block.
                const uint8_t start = blk.planes.empty() ? 0 : blk.planes.front().plane;
                // Fills the planes ahead of the first coded one with records that have no PRESENT
                // flag. If coding starts at plane 24, planes 0 .. 23 get such a record.
                for (uint8_t p = 0; p < start; ++p) list.put(p, none, false);
                for (const EncodedPlane& e : blk.planes) {
                    PlaneRecord r;
                    r.data = e.bytes.data();
                    r.length = uint32_t(e.bytes.size());
                    r.flags = uint8_t(PlaneRecord::PRESENT | (e.raw ? PlaneRecord::RAW : 0));
                    list.put(e.plane, r, false);
                    tile.coded_bytes += e.bytes.size();
                }
                tile.coefficients += uint64_t(w) * h;
                tile.visits += uint64_t(w) * h * blk.planes.size();
                // Has to be a move, since the unique_ptr makes the struct non-copyable.
                tile.blocks.push_back(std::move(blk));
            }
    }
    return tile;
}

// One iteration decodes the whole tile. Every block is written to the same 64 x 64 buffer, packed
// at its own width, and the results are not compared with the source. Building a SubblockDecoder
// per block is part of the measured time.
void decode_tile(benchmark::State& state, const CodedTile& tile, bool reference = false) {
    std::vector<int32_t> out(size_t(kSubblock) * kSubblock);
    for (auto _ : state) {
        for (const CodedSubblock& blk : tile.blocks) {
            int32_t* buffers[] = {out.data()};
            SubblockDecoder dec(blk.window, 1);
            dec.set_reference_path(reference);
            dec.run(*blk.passes, buffers, 1, blk.window.width);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    // The counters hold the amount per iteration; this flag multiplies by the iteration count and
    // divides by the elapsed time.
    state.counters["coefficients/s"] =
        benchmark::Counter(double(tile.coefficients), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["coded_bits/s"] =
        benchmark::Counter(double(tile.coded_bytes) * 8, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["visits/s"] = benchmark::Counter(double(tile.visits), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["coded_bytes"] = double(tile.coded_bytes);
}

void BM_DecodeLossless(benchmark::State& state) {
    // Static because the library may call this function several times while choosing an iteration
    // count; the tile is coded once, outside the timed loop.
    static const CodedTile tile = code_tile(32, 31);
    decode_tile(state, tile);
}
BENCHMARK(BM_DecodeLossless)->Unit(benchmark::kMillisecond);

// The plain path on the same data, for comparison.
void BM_DecodeLosslessReferencePath(benchmark::State& state) {
    static const CodedTile tile = code_tile(32, 31);
    decode_tile(state, tile, true);
}
BENCHMARK(BM_DecodeLosslessReferencePath)->Unit(benchmark::kMillisecond);

void BM_DecodeCutAtPlane27(benchmark::State& state) {
    // Drops the last four planes, 28 .. 31, so fewer bits are decoded per coefficient and the
    // result is lossy.
    static const CodedTile tile = code_tile(32, 27);
    decode_tile(state, tile);
}
BENCHMARK(BM_DecodeCutAtPlane27)->Unit(benchmark::kMillisecond);

void BM_DecodeLowPlanesRaw(benchmark::State& state) {
    // All planes are kept, but 28 .. 31 are stored raw instead of arithmetic-coded.
    static const CodedTile tile = code_tile(28, 31);
    decode_tile(state, tile);
}
BENCHMARK(BM_DecodeLowPlanesRaw)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Quillmark
