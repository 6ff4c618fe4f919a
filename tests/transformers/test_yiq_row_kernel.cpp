// The YIQ-to-RGB row kernel against the functor's per-pixel convert, which
// stays the plain path: every 8-bit result must be the same.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "qm_functorTransformer.h"
#include "qm_pixelFunctors.h"
#include "qm_yiqRowKernel.h"

namespace Quillmark {
namespace {

using Yiq8 = FunctorTransformer<uint8_t, float, YiqToRgbFunctor>;

std::unique_ptr<Yiq8> make_yiq8() { return std::unique_ptr<Yiq8>(static_cast<Yiq8*>(Yiq8::create())); }

// Y, I and Q planes of one block, as the decoders hand them over.
struct Planes {
    int32_t width, height;
    std::vector<float> samples;
    float& at(int band, size_t i) { return samples[size_t(band) * size_t(width) * size_t(height) + i]; }
    size_t pixels() const { return size_t(width) * size_t(height); }
    PixelProperties format(int32_t bits) const {
        PixelProperties p(2, ColorSpace(COLOR_SPACE_YIQ, 3), SAMPLE_FLOAT32);
        p.set_bits_per_sample(bits);
        const int32_t plane = width * height;
        const int32_t order[3] = {0, plane, 2 * plane};
        p.set_sample_count(2 * plane + 1);
        p.set_band_order(order);
        return p;
    }
};

// Every float class the conversion meets: ordinary values, values whose
// mapped result lands on or beside a half, beyond either end of the range,
// infinities, NaN, signed zeros, subnormals and sums that pass FLT_MAX.
Planes make_planes(uint32_t seed) {
    Planes p{259, 7, {}};  // odd widths leave a tail for the plain path
    p.samples.resize(p.pixels() * 3);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> y(-40.0f, 300.0f), iq(-160.0f, 160.0f);
    std::uniform_int_distribution<int> pick(0, 15);  // a case, or the index of a special
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, -nan, inf, -inf, 0.0f, -0.0f, FLT_MAX, -FLT_MAX, 1e30f, -1e30f,
                              FLT_MIN / 4, -FLT_MIN / 4, 255.5f, 256.0f, 257.0f, -0.5f};
    for (size_t i = 0; i < p.pixels(); ++i) {
        float Y = y(random), I = iq(random), Q = iq(random);
        switch (pick(random)) {
        case 0:
        case 1: {
            // Grey: the full 8-bit mapping gives Y + 0.5, truncated; these Y
            // are on or within an ulp or two of the halves where it steps.
            const int m = std::uniform_int_distribution<int>(-2, 258)(random);
            Y = float(m) - 0.5f;
            for (int k = std::uniform_int_distribution<int>(-2, 2)(random); k != 0; k += k > 0 ? -1 : 1)
                Y = std::nextafter(Y, k > 0 ? inf : -inf);
            I = Q = 0.0f;
            break;
        }
        case 2: Y = specials[size_t(pick(random))]; break;
        case 3: I = specials[size_t(pick(random))]; break;
        case 4: Q = specials[size_t(pick(random))]; break;
        case 5: Y = FLT_MAX; I = FLT_MAX; Q = pick(random) < 8 ? FLT_MAX : -FLT_MAX; break;
        case 6: Y = float(std::uniform_int_distribution<int>(-300, 600)(random)) / 2.0f; break;
        case 7: {
            // A sum within half an ulp below such a half: only its rounding
            // to float before the mapping lifts it onto the half.
            const int m = std::uniform_int_distribution<int>(1, 255)(random);
            Y = float(m) - 0.5f;
            const double ulp = double(std::nextafter(Y, inf)) - double(Y);
            I = float(-ulp / 4.0 / double(functor_detail::yiq_coefficients[0]));
            Q = 0.0f;
            break;
        }
        default: break;
        }
        p.at(0, i) = Y;
        p.at(1, i) = I;
        p.at(2, i) = Q;
    }
    return p;
}

struct KernelCase {
    PixelProperties destination;
    int32_t source_bits;  // 8 as the decoders hand over their planes
    float source_width, source_center;  // a source window, or unset
};

void expect_kernel_agrees(const KernelCase& c, uint32_t seed) {
    Planes planes = make_planes(seed);
    const PixelProperties source = planes.format(c.source_bits);
    const int ds = c.destination.samples_per_pixel();
    const int32_t w = planes.width, h = planes.height;
    std::vector<uint8_t> fast(size_t(w) * size_t(h) * size_t(ds), 7), plain(fast);

    auto t = make_yiq8();
    t->set_source_buffer(planes.samples.data(), Dimension(w, h), w * int32_t(sizeof(float)), source);
    t->set_destination_buffer(fast.data(), Dimension(w, h), w * ds, c.destination);
    t->set_source_window_width(c.source_width);
    t->set_source_window_center(c.source_center);
    t->transform();

    // The plain path: the functor's convert on every pixel, after the same setup.
    const RasterView<const float> in(planes.samples.data(), Dimension(w, h), w * int32_t(sizeof(float)),
                                     source);
    for (int32_t y = 0; y < h; ++y) {
        const float* s = in.row_address(y);
        for (int32_t x = 0; x < w; ++x)
            t->convert(plain.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(ds), s + x);
    }
    for (size_t i = 0; i < fast.size(); ++i) {
        const size_t pixel = i / size_t(ds);
        ASSERT_EQ(int(fast[i]), int(plain[i]))
            << "sample " << i << " of pixel " << pixel << ": Y " << planes.at(0, pixel) << " I "
            << planes.at(1, pixel) << " Q " << planes.at(2, pixel);
    }
}

TEST(YiqRowKernel, AgreesWithThePerPixelConvertOnEveryFloatClass) {
#if defined(__SSE2__)
    EXPECT_TRUE(yiq_row_kernel_available());
#endif
    PixelProperties rgb8(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8);
    PixelProperties bgr8 = rgb8;
    const int32_t reversed[3] = {2, 1, 0};
    bgr8.set_band_order(reversed);
    PixelProperties xrgb8 = rgb8;
    xrgb8.set_sample_count(4);
    const int32_t shifted[3] = {1, 2, 3};
    xrgb8.set_band_order(shifted);
    PixelProperties rgb5 = rgb8;
    rgb5.set_bits_per_sample(5);
    const float unset = kUnsetWindowWidth;
    const KernelCase cases[] = {
        {rgb8, 8, unset, 0.0f},      {bgr8, 8, unset, 0.0f},    {xrgb8, 8, unset, 0.0f},
        {rgb5, 8, unset, 0.0f},      {rgb8, 8, 100.0f, 50.0f},  {bgr8, 8, 3.0f, -20.0f},
        {rgb8, 8, 1e38f, 0.0f},      {rgb8, 8, 0.0f, 128.0f},   {xrgb8, 8, 700.5f, 127.25f},
        {rgb8, 12, unset, 0.0f},     {rgb8, 32, unset, 0.0f},
    };
    for (uint32_t seed = 1; seed <= 4; ++seed)
        for (const KernelCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << c.source_width
                                            << " centre " << c.source_center << " bits "
                                            << c.destination.bits_per_sample());
            expect_kernel_agrees(c, seed);
        }
}

// Runs shorter than the kernel's four pixels, and the tail of a longer run,
// are the plain path's.
TEST(YiqRowKernel, ConvertsWholeGroupsOfFourOnly) {
    const float y[7] = {1, 2, 3, 4, 5, 6, 7};
    const float zero[7] = {};
    const float k[6] = {0, 0, 0, 0, 0, 0};
    YiqRowParameters p{k, {0, 1, 2}, 3, 0.0f, 256.0f, 255.0f / 256.0f, 0.5f, 0, 255};
    uint8_t out[21] = {};
    for (size_t n = 0; n <= 7; ++n)
        EXPECT_EQ(yiq_to_rgb_row_u8(out, y, zero, zero, n, p),
                  yiq_row_kernel_available() ? n & ~size_t(3) : 0u);
}

}  // namespace
}  // namespace Quillmark
