// Cost per pixel of the converters a host decode runs: strips of decoded
// samples into 8-bit interleaved RGB, one 128-row strip per transform.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "qm_pixelProperties.h"
#include "qm_transformerRegistry.h"

namespace {

using namespace Quillmark;

// One strip is 2048 * 128 = 262144 pixels.
const int kWidth = 2048;
const int kRows = 128;

// Sample type and bit count are given separately, so 12-bit data can sit in 16-bit samples.
PixelProperties format_of(int kind, int bands, int sample_type, int bits)
{
    PixelProperties p(0, ColorSpace(kind, bands), sample_type);
    p.set_bits_per_sample(bits);
    return p;
}

// The fixed seed gives every run the same input. Values are drawn from 0 up to but excluding high
// and truncated for integer types: 256.0 yields 0 .. 255 and 4096.0 yields 0 .. 4095. Float
// samples keep their fractions.
template <typename S>
std::vector<S> random_samples(size_t count, double high)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, high);
    std::vector<S> samples(count);
    for (S& s : samples)
        s = static_cast<S>(value(random));
    return samples;
}

// S must be the C++ type that matches the sample type of source, because the buffer size and the
// row stride are computed from sizeof(S).
template <typename S>
void run(benchmark::State& state, const PixelProperties& source, double high,
         float window_width = kUnsetWindowWidth, float window_center = 0.0f)
{
    // Fills the registry before a converter is requested from it.
    register_transformers();
    const PixelProperties rgb = format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT8, 8);
    std::unique_ptr<Transformer> t(TransformerRegistry::create_transformer(rgb, source));
    // Reports the missing converter as an error of this benchmark alone; the others still run.
    if (!t) {
        state.SkipWithError("no converter");
        return;
    }
    const int samples = source.samples_per_pixel();
    const std::vector<S> in = random_samples<S>(size_t(kWidth) * kRows * samples, high);
    std::vector<uint8_t> out(size_t(kWidth) * kRows * 3);
    const Dimension strip(kWidth, kRows);
    for (auto _ : state) {
        // What the buffer does per strip: windows, both blocks, transform.
        t->set_source_window_width(window_width);
        t->set_source_window_center(window_center);
        // The stride is in bytes: three uint16 samples per pixel give 2048 * 3 * 2 = 12288.
        t->set_source_buffer(in.data(), strip, kWidth * samples * int(sizeof(S)), source);
        t->set_destination_buffer(out.data(), strip, kWidth * 3, rgb);
        t->transform();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double pixels = double(kWidth) * kRows;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    // Inverting the rate turns pixels per second into seconds per pixel.
    state.counters["time_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Rgb8ToRgb8(benchmark::State& state)
{
    run<uint8_t>(state, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT8, 8), 256.0);
}

void BM_Rgb16ToRgb8_12bit(benchmark::State& state)
{
    // high matches the 12 significant bits, not the 16-bit container, so no sample exceeds 4095.
    run<uint16_t>(state, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16, 12), 4096.0);
}

void BM_Rgb16ToRgb8_16bit(benchmark::State& state)
{
    run<uint16_t>(state, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16, 16), 65536.0);
}

void BM_Rgb16ToRgb8_Windowed(benchmark::State& state)
{
    // A window of width 4096 centred on 2048 spans 0 .. 4096, while the samples are spread over 0
    // .. 65535. About 15 in 16 therefore lie above the window.
    run<uint16_t>(state, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16, 16), 65536.0, 4096.0f,
                  2048.0f);
}

void BM_Gray8ToRgb8(benchmark::State& state)
{
    run<uint8_t>(state, format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT8, 8), 256.0);
}

void BM_Cmyk8ToRgb8(benchmark::State& state)
{
    run<uint8_t>(state, format_of(COLOR_SPACE_CMYK, 4, SAMPLE_UINT8, 8), 256.0);
}

void BM_YiqFloatToRgb8(benchmark::State& state)
{
    // The float samples also use the 0 .. 256 scale, not 0 .. 1.
    run<float>(state, format_of(COLOR_SPACE_YIQ, 3, SAMPLE_FLOAT32, 8), 256.0);
}

// Second-generation CMYK strips arrive as float YIQK.
void BM_YiqkFloatToRgb8(benchmark::State& state)
{
    run<float>(state, format_of(COLOR_SPACE_YIQK, 4, SAMPLE_FLOAT32, 8), 256.0);
}

BENCHMARK(BM_Rgb8ToRgb8);
BENCHMARK(BM_Rgb16ToRgb8_12bit);
BENCHMARK(BM_Rgb16ToRgb8_16bit);
BENCHMARK(BM_Rgb16ToRgb8_Windowed);
BENCHMARK(BM_Gray8ToRgb8);
BENCHMARK(BM_Cmyk8ToRgb8);
BENCHMARK(BM_YiqFloatToRgb8);
BENCHMARK(BM_YiqkFloatToRgb8);

}  // namespace
