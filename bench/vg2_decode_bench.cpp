// VG2 decode of a 4096 x 4096 RGB image coded at about 1 bit per pixel, at
// full resolution and at level 3, from an in-memory file through the reader
// and the decoder into an 8-bit RGB buffer, as the host filter loads it.
// Reports megapixels per second, the PSNR of level 0 against the source and
// the peak heap of one decode (counted by the allocation hooks below; the
// file and the output buffer are not counted).
// With VG2_BENCH_DIR set, the source (source.ppm) and the file (image.vg2)
// are written there for the comparison script.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_transformerRegistry.h"
#include "vg2_encoder.h"
#include "vg2_memory_file.h"
#include "vg2_reader.h"

#include "heap_peak.h"

using namespace Quillmark;
using namespace Quillmark::vg2enc;

namespace {

constexpr int32_t kSize = 4096;
constexpr int32_t kLevels = 5;
// At 4096 x 4096 this means a file of about 2 MiB.
constexpr double kTargetBitsPerPixel = 1.0;

// Has no state: the value depends only on the position and the salt s, so pixels can be computed
// in any order. The arithmetic relies on unsigned wrap-around.
uint32_t hash(uint32_t x, uint32_t y, uint32_t s) {
    uint32_t h = x * 374761393u + y * 668265263u + s * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise of the given cell size, -1 .. 1.
double value_noise(double x, double y, double cell, uint32_t s) {
    const double fx = x / cell, fy = y / cell;
    // floor, not a plain cast, so that negative coordinates would also fall in the cell to their
    // left.
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    // Maps the low 16 bits of the hash to -1 .. 1: 0 gives -1 and 65535 gives 65535 / 32767.5 - 1
    // = 1.
    auto v = [&](int32_t a, int32_t b) { return double(hash(uint32_t(a), uint32_t(b), s) & 0xFFFF) / 32767.5 - 1.0; };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = v(ix, iy) + sx * (v(ix + 1, iy) - v(ix, iy));
    const double bottom = v(ix, iy + 1) + sx * (v(ix + 1, iy + 1) - v(ix, iy + 1));
    return top + sy * (bottom - top);
}

// An aerial-looking picture: fields of varying colour (several octaves of
// noise), a grid of roads, buildings with hard edges and fine texture.
SourceImage make_scene(int32_t size) {
    SourceImage s;
    s.width = s.height = size;
    s.bands = 3;
    // Samples are stored band after band, so sample i of band b is at b * plane + i.
    s.samples.resize(size_t(3) * size_t(size) * size_t(size));
    const size_t plane = size_t(size) * size_t(size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            double terrain = 0, amp = 1, cell = 512;
            // Six octaves with cells of 512, 256, 128, 64, 32 and 16 pixels. The weights add up to
            // about 2.16, which bounds terrain, and each octave has its own salt so the patterns
            // do not repeat one another.
            for (int o = 0; o < 6; ++o, amp *= 0.55, cell /= 2) terrain += amp * value_noise(x, y, cell, uint32_t(o));
            const double field = value_noise(x, y, 160, 99);
            double r = 110 + 45 * terrain + 25 * field, g = 120 + 50 * terrain - 10 * field, b = 90 + 30 * terrain;
            // The remainder of a negative x - y is negative, so abs is applied after it: -3 counts
            // as 3 and the main diagonal is covered on both sides.
            const bool road = (x % 700 < 9) || (y % 530 < 7) || std::abs((x - y) % 1100) < 6;
            if (road) r = g = b = 150 + 10 * value_noise(x, y, 3, 7);
            // Integer division gives all pixels of a 96 x 80 lot the same hash, so a building is
            // decided once for the whole lot.
            const uint32_t block = hash(uint32_t(x / 96), uint32_t(y / 80), 5);
            // One value in eight of the low three bits puts up a building, and the margins leave
            // it 67 x 59 pixels within its lot. Roads take precedence over buildings.
            if (!road && (block & 7) == 0 && (x % 96) > 12 && (x % 96) < 80 && (y % 80) > 10 && (y % 80) < 70) {
                // Uses other bits of the hash than the test above, so brightness does not depend
                // on that choice. The range is 60 .. 187.
                const double roof = 60 + double((block >> 8) & 127);
                r = roof + 20;
                g = roof;
                b = roof - 10 + ((x / 8 + y / 8) & 1) * 6;
            }
            // The same grain is added to all three bands, so it changes brightness by up to 4.5
            // but not hue.
            const double grain = double(hash(uint32_t(x), uint32_t(y), 11) & 255) / 255.0 - 0.5;
            r += 9 * grain;
            g += 9 * grain;
            b += 9 * grain;
            const size_t i = size_t(y) * size_t(size) + size_t(x);
            s.samples[i] = float(std::min(255.0, std::max(0.0, r)));
            s.samples[plane + i] = float(std::min(255.0, std::max(0.0, g)));
            s.samples[2 * plane + i] = float(std::min(255.0, std::max(0.0, b)));
        }
    return s;
}

// Takes the top-left square, which must fit inside the source. The loops run band, row, column to
// reproduce the band-after-band layout.
SourceImage crop(const SourceImage& s, int32_t size) {
    SourceImage c;
    c.width = c.height = size;
    c.bands = s.bands;
    for (int32_t b = 0; b < s.bands; ++b)
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x) c.samples.push_back(s.at(b, x, y));
    return c;
}

EncoderOptions options(float step) {
    EncoderOptions o;
    o.levels = kLevels;
    o.step = step;
    o.block_widths = {512};
    o.block_heights = {512};
    o.subblock_width = 64;
    o.subblock_height = 64;
    return o;
}

// Step whose file comes to the target rate: searched on a crop, then
// corrected once on the whole image.
float find_step(const SourceImage& src) {
    const SourceImage part = crop(src, 1024);
    // 1024 * 1024 / 8 = 131072 bytes for the crop.
    const double target = kTargetBitsPerPixel * 1024.0 * 1024.0 / 8.0;
    // Bisects on a logarithmic scale, relying on a larger step giving a smaller file. The first
    // step tried is sqrt(0.5 * 64), about 5.66. Twelve halvings narrow the 128-fold bracket to
    // about 0.12 percent.
    float lo = 0.5f, hi = 64.0f;
    for (int i = 0; i < 12; ++i) {
        const float mid = std::sqrt(lo * hi);
        if (double(encode(part, options(mid)).file.size()) > target) lo = mid; else hi = mid;
    }
    return std::sqrt(lo * hi);
}

struct Fixture {
    SourceImage source;
    EncodedImage encoded;
    float step = 0;
    double psnr = 0;
};

// Decodes one level of the file into packed 8-bit RGB. If peak is given, it receives the highest
// heap use above the level at the start of the measurement.
std::vector<uint8_t> decode_rgb(const std::vector<uint8_t>& file, int32_t level, int64_t* peak) {
    VG2MemoryFile memory(file);
    VG2Reader reader(memory.stream(), 0);
    // Rounds up when halving: at level 3, 4096 gives 512 and 4097 would give 513.
    const int32_t w = ((reader.width() - 1) >> level) + 1, h = ((reader.height() - 1) >> level) + 1;
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    // The buffer is given the address of out, so out must not be resized while decoding.
    ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8), out.data());
    // Region corners are inclusive, hence w - 1 and h - 1.
    buffer.set_region(Region(0, 0, 0, w - 1, h - 1, 0));
    // The baseline is taken after the reader and the output exist, so they do not count, while
    // everything from creating the decoder on does. g_peak has to be reset here or it would still
    // hold an earlier, higher peak.
    const int64_t before = g_live.load();
    g_peak.store(before);
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    decoder->set_level(level);
    decoder->set_region(Region(0, 0, 0, w - 1, h - 1, 0));
    buffer.begin_decode();
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    buffer.end_decode();
    if (peak) *peak = g_peak.load() - before;
    return out;
}

// The static is built on the first call and shared by both levels, so the costly scene, step
// search and PSNR run once.
const Fixture& fixture() {
    static Fixture f = [] {
        register_transformers();
        Fixture f;
        f.source = make_scene(kSize);
        f.step = find_step(f.source);
        f.encoded = encode(f.source, options(f.step));
        const double bpp = double(f.encoded.file.size()) * 8.0 / (double(kSize) * kSize);
        if (std::fabs(bpp - kTargetBitsPerPixel) > 0.1) {
            // Corrects the crop's estimate for the whole image: at 1.2 bits per pixel the step
            // grows by 1.2^0.8, about 1.16. This is done once and the new rate is not checked
            // again; the bpp counter shows what was reached.
            f.step = float(f.step * std::pow(bpp / kTargetBitsPerPixel, 0.8));
            f.encoded = encode(f.source, options(f.step));
        }
        const std::vector<uint8_t> rgb = decode_rgb(f.encoded.file, 0, nullptr);
        double se = 0;
        const size_t plane = size_t(kSize) * size_t(kSize);
        for (size_t i = 0; i < plane; ++i)
            for (int b = 0; b < 3; ++b) {
                // The decoded data is interleaved and the source is stored by band, so the two
                // indices differ. The source is rounded to whole levels first, as 8-bit output can
                // hold nothing finer.
                const double d = double(rgb[i * 3 + size_t(b)]) - std::round(f.source.samples[size_t(b) * plane + i]);
                se += d * d;
            }
        // The mean is over all samples of the three bands, with 255 as the peak value.
        f.psnr = 10.0 * std::log10(255.0 * 255.0 / (se / (3.0 * double(plane))));
        if (const char* dir = std::getenv("VG2_BENCH_DIR")) {
            std::vector<uint8_t> ppm;
            const std::string header = "P6\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
            ppm.assign(header.begin(), header.end());
            for (size_t i = 0; i < plane; ++i)
                for (int b = 0; b < 3; ++b) ppm.push_back(uint8_t(std::lround(f.source.samples[size_t(b) * plane + i])));
            write_file(std::string(dir) + "/source.ppm", ppm);
            write_file(std::string(dir) + "/image.vg2", f.encoded.file);
        }
        return f;
    }();
    return f;
}

void BM_VG2Decode(benchmark::State& state) {
    // Called ahead of the timed loop, so building the fixture is not measured.
    const Fixture& f = fixture();
    const int32_t level = int32_t(state.range(0));
    int64_t peak = 0;
    for (auto _ : state) {
        // peak is overwritten in each iteration; the last decode's value is reported.
        std::vector<uint8_t> rgb = decode_rgb(f.encoded.file, level, &peak);
        benchmark::DoNotOptimize(rgb.data());
    }
    // Counts output pixels, not source pixels: level 3 yields 512 * 512, about 0.26 megapixels.
    const double pixels = double(((kSize - 1) >> level) + 1) * double(((kSize - 1) >> level) + 1);
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bpp"] = double(f.encoded.file.size()) * 8.0 / (double(kSize) * kSize);
    state.counters["file_bytes"] = double(f.encoded.file.size());
    // Measured at level 0 and repeated unchanged in the level 3 result.
    state.counters["psnr_level0"] = f.psnr;
    state.counters["peak_heap_MB"] = double(peak) / 1e6;
}
// Rates are based on wall-clock time, not on the CPU time of the calling thread.
BENCHMARK(BM_VG2Decode)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak heap against the image height at a fixed width: it must not grow.
void BM_VG2PeakHeapByHeight(benchmark::State& state) {
    // Needed here because this benchmark does not go through fixture() and may be run on its own.
    register_transformers();
    const int32_t height = int32_t(state.range(0));
    SourceImage s = make_test_image(1024, height, 3, 4);
    // A fixed step is enough: only memory is compared, so no rate is searched for.
    EncoderOptions o = options(4.0f);
    const std::vector<uint8_t> file = encode(s, o).file;
    int64_t peak = 0;
    for (auto _ : state) benchmark::DoNotOptimize(decode_rgb(file, 0, &peak).data());
    state.counters["peak_heap_MB"] = double(peak) / 1e6;
}
// The figure sought is a peak, not a time, so a single decode per height is enough.
BENCHMARK(BM_VG2PeakHeapByHeight)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
