// The VG2 decoder on files from the test-side encoder: the decoded planes
// against the encoder's own quantised values and its whole-line inverse,
// windows against crops of whole decodes at every level, strips of every
// height, progress, interrupts and the refusals of hostile scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "vg2_decoder.h"
#include "vg2_encoder.h"
#include "vg2_memory_file.h"
#include "vg2_memory_stream.h"
#include "vg2_reader.h"

namespace Quillmark {
namespace {

using namespace vg2enc;

// The level's size as the decoder computes it.
int32_t level_extent(int32_t v, int32_t level) {
    // Negative levels enlarge by a power of two: 53 at level -1 is 106. Valid only while the
    // result fits an int32_t, so the hostile levels further down never go through this function.
    if (level < 0) return v << -level;
    // Rounds up at every halving: 61 becomes 31, then 16, then 8.
    for (int32_t i = 0; i < level; ++i) v = (v + 1) / 2;
    return v;
}

// Only one of the two vectors is filled, by the sample type asked for. Both are interleaved
// without gaps: sample b of pixel (x, y) is at (y * width + x) * samples + b.
struct Decoded {
    int32_t width = 0, height = 0, samples = 0;
    std::vector<float> f;    // float buffers
    std::vector<uint8_t> u;  // 8-bit buffers
};

// Decodes the region (level coordinates) at the level into a buffer of the
// format, strip by strip, as the navigator drives a decoder.
Decoded decode(VG2Reader& reader, int32_t level, const Region& region, const PixelProperties& format,
               int32_t strip_height = 128, const SharedPtr<QM_ProcessCallbacks>* callbacks = nullptr) {
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    // The region that follows is in the coordinates of this level, so the two belong together: the
    // same numbers at another level name another part of the image.
    decoder->set_level(level);
    decoder->set_region(region);
    if (callbacks) decoder->set_callbacks(*callbacks);
    Decoded d;
    // Corners are inclusive: 0 to 52 is 53 samples.
    d.width = region.x1 - region.x0 + 1;
    d.height = region.y1 - region.y0 + 1;
    d.samples = format.samples_per_pixel();
    ImageBuffer buffer(format);
    // The buffer starts at (0, 0) wherever the window lies, so row 0 here is row region.y0 of the
    // level. The window tests subtract the same origin when they compare.
    buffer.set_region(Region(0, 0, 0, d.width - 1, d.height - 1, 0));
    // Set before begin_decode, so the strips of this decode already have the height asked for.
    buffer.set_strip_height(strip_height);
    buffer.begin_decode();
    // The decoder's begin and end are nested inside the buffer's: its storage is ready before the
    // decoder starts, and the decoder has let go before the buffer is closed.
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    buffer.end_decode();
    const size_t n = size_t(d.width) * size_t(d.samples);
    // Each row is fetched by its own address, so padding between the rows of the buffer never
    // reaches the result.
    for (int32_t y = 0; y < d.height; ++y) {
        const uint8_t* row = buffer.pixel_address(0, y);
        if (format.sample_type() == SAMPLE_FLOAT32) {
            const float* p = reinterpret_cast<const float*>(row);
            d.f.insert(d.f.end(), p, p + n);
        } else {
            d.u.insert(d.u.end(), row, row + n);
        }
    }
    return d;
}

Region whole(int32_t w, int32_t h) { return Region(0, 0, 0, w - 1, h - 1, 0); }

// The depth passed here matters even for floats, because the output range follows from it.
// to_output assumes the 8-bit range of 0 to 256, so the tests that use it keep the default.
PixelProperties float_format(int32_t kind, int32_t bands, int32_t bits = 8) {
    PixelProperties p(0, ColorSpace(kind, bands), SAMPLE_FLOAT32);
    p.set_bits_per_sample(bits);
    return p;
}

PixelProperties byte_format(int32_t kind, int32_t bands) { return PixelProperties(0, ColorSpace(kind, bands), SAMPLE_UINT8); }

// The transformers' conversions of one pixel of the coded space into the
// buffer's space, in double, clamped to the float range of 8 bits.
void to_output(int32_t bands, const float* in, double* out) {
    // Pairs of factors for the second and third coded bands, in the order red, green, blue. The
    // first coded band enters all three with a factor of 1.
    const double k[6] = {0.94521606, 0.63271606, -0.28935185, -0.60185188, -1.09953701, 1.71296299};
    auto clamp = [](double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); };
    if (bands == 1) {
        out[0] = clamp(in[0], 0, 256);
        return;
    }
    const double r = in[0] + k[0] * in[1] + k[1] * in[2];
    const double g = in[0] + k[2] * in[1] + k[3] * in[2];
    const double b = in[0] + k[4] * in[1] + k[5] * in[2];
    if (bands == 3) {
        out[0] = clamp(r, 0, 256);
        out[1] = clamp(g, 0, 256);
        out[2] = clamp(b, 0, 256);
        return;
    }
    // YIQK to CMYK with the float ranges of 8 bits (0 .. 256), scale 1.
    const double c = clamp(255.0 - r, 0, 255), m = clamp(255.0 - g, 0, 255), y = clamp(255.0 - b, 0, 255);
    // The smallest of the three inks is the part they have in common, and it is the share that
    // black can replace.
    const double kk = std::min(c, std::min(m, y));
    // Limited to 2 * kk so that black cannot turn negative. For r, g, b = 200, 150, 100 and a
    // fourth band of 20: c, m, y are 55, 105, 155, kk is 55 and black is 110 - 20 = 90, giving 20,
    // 120, 220, 90.
    const double j = clamp(in[3], 0, 2 * kk);
    const double black = 2 * kk - j;
    out[0] = clamp(2 * c - black, 0, 256);
    out[1] = clamp(2 * m - black, 0, 256);
    out[2] = clamp(2 * y - black, 0, 256);
    out[3] = clamp(black, 0, 256);
}

// These are the spaces the buffers ask for, not the coded ones, so every comparison also runs the
// colour conversion. Any count but 1 and 3 ends as CMYK; the tests pass only 1, 3 and 4.
int32_t kind_of(int32_t bands) {
    return bands == 1 ? COLOR_SPACE_GRAYSCALE : bands == 3 ? COLOR_SPACE_RGB : COLOR_SPACE_CMYK;
}

// The encoder's own numbers against the values the format gives, so that
// encoder and decoder cannot share a mistake unseen.
TEST(VG2Encoder, GainsStepsAndReconstructionsFollowTheFormat) {
    EXPECT_FLOAT_EQ(leaf_gain(1, 0, 0), 1.3215904f);
    EXPECT_FLOAT_EQ(leaf_gain(1, 1, 0), float(1.1496044397354126 * 0.8698644206960049));
    EXPECT_FLOAT_EQ(leaf_gain(1, 1, 1), float(0.8698644206960049 * 0.8698644206960049));
    // The gain at level 3 is the cube of the one at level 1: each level multiplies by the same
    // factor.
    EXPECT_FLOAT_EQ(leaf_gain(3, 0, 0), 1.3215904f * 1.3215904f * 1.3215904f);
    EXPECT_EQ(leaf_gain(0, 0, 0), 1.0f);
    // The step in the file is divided by the gain of the leaf, 3 / 1.5 = 2.
    EXPECT_FLOAT_EQ(effective_step(3.0f, 1.5f, 0), 2.0f);
    // The third argument works as an exponent: 2 divides by 1.5133 twice, so a step of 3 comes
    // down to about 1.31.
    EXPECT_FLOAT_EQ(effective_step(3.0f, 1.0f, 2), float(3.0 / (1.5133282207855925 * 1.5133282207855925)));
    // A reconstruction lies 0.06 of a step further from zero than the plain multiple: 1.06 * 2 =
    // 2.12, and the same mirrored for -1. Zero has no side to move to and stays exactly 0.
    EXPECT_EQ(dequantize_value(1, 2.0f), 2.12f);
    EXPECT_EQ(dequantize_value(-1, 2.0f), -2.12f);
    EXPECT_EQ(dequantize_value(46, 1.0f), 46.06f);
    EXPECT_EQ(dequantize_value(0, 5.0f), 0.0f);
    float yiq[3];
    rgb_to_yiq(0, 255, 255, yiq);
    // Red is 0 and the other two are full, so the expected value is -0.6 * 255 = -153.
    EXPECT_NEAR(yiq[1], -153.0, 0.5);
    float yiqk[4];
    // The converters' 8-bit path truncates these to 192, 20, 20, 20 (its
    // single-precision constants put Y just below 193).
    cmyk_to_yiqk(20, 120, 60, 40, yiqk);
    // The numbers can be traced back through to_output. With black 40 the inks are (20 + 40) / 2 =
    // 30, 80 and 50, so kk is 30 and the fourth band is 60 - 40 = 20. Red, green and blue are then
    // 225, 175 and 205, which is what 193, 20.4 and 20.1 give with the factors listed there.
    EXPECT_NEAR(yiqk[0], 193.0, 1e-4);
    EXPECT_NEAR(yiqk[1], 20.4, 1e-4);
    EXPECT_NEAR(yiqk[2], 20.1, 1e-4);
    EXPECT_EQ(yiqk[3], 20.0f);
}

// Quantised values reconstruct the coefficients within half a step (plus
// the dither's quarter step on band 0), and dither off leaves the
// reconstruction free of the table.
TEST(VG2Encoder, QuantisationStaysWithinTheStep) {
    // The same bound is applied with dither on and off.
    for (bool dither : {true, false}) {
        EncoderOptions o;
        o.levels = 2;
        o.step = 4.0f;
        o.dither = dither;
        const EncodedImage enc = encode(make_test_image(30, 26, 3, 2), o);
        for (size_t e = 0; e < enc.entries.size(); ++e)
            for (int32_t b = 0; b < 3; ++b) {
                const std::vector<float> d = dequantized(enc, int32_t(e), b, 0);
                const std::vector<float>& c = enc.entries[e].coefficients[size_t(b)];
                // The coefficients were divided by this step and not by the one in the file, so
                // the error has to be measured against it.
                const float s = effective_step(enc.entries[e].file_step, enc.entries[e].gain, 0);
                // Rounding costs up to 0.5 of a step and the outward shift another 0.06: a
                // coefficient of 0.5 steps that becomes 1 is rebuilt as 1.06. The last 0.01 is
                // room for float rounding.
                for (size_t i = 0; i < c.size(); ++i) ASSERT_LE(std::fabs(d[i] - c[i]), 0.57f * s) << e << " " << b;
            }
    }
}

class VG2Decode : public ::testing::Test {
protected:
    // Decoding into a buffer needs the colour and format conversions registered. This runs before
    // each test of the fixture, so the registration is repeated many times within one process.
    void SetUp() override { register_transformers(); }
};

// A file of no levels holds the image itself in its one leaf: the decode is
// the dequantisation of the encoder's integers, to the bit.
TEST_F(VG2Decode, NoLevelsGivesTheDequantisedValuesExactly) {
    for (bool dither : {true, false}) {
        SCOPED_TRACE(dither);
        const SourceImage src = make_test_image(37, 29, 1, 5);
        EncoderOptions o;
        o.levels = 0;
        o.step = 3.0f;
        o.dither = dither;
        o.block_widths = {16, 5};
        o.block_heights = {11};
        o.subblock_width = 6;
        o.subblock_height = 4;
        const EncodedImage enc = encode(src, o);
        VG2MemoryFile file(enc.file);
        VG2Reader reader(file.stream(), 0);
        // The flag has to survive the trip through the file, since the reconstruction depends on
        // it; a wrong flag would otherwise show only as slightly wrong samples.
        EXPECT_EQ(reader.dither(), dither);
        // Strips of 7 rows do not line up with blocks of 11 or sub-blocks of 4, so blocks are cut
        // by strip edges.
        const Decoded d = decode(reader, 0, whole(37, 29), float_format(COLOR_SPACE_GRAYSCALE, 1), 7);
        const std::vector<float> want = dequantized(enc, 0, 0, 0);
        ASSERT_EQ(d.f.size(), want.size());
        // The expected values are clamped because the decoder's output is held to 0 to 256, while
        // a dequantised value can overshoot at either end. Nothing else may differ: the comparison
        // is exact.
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(d.f[i], std::min(256.0f, std::max(0.0f, want[i]))) << i;
    }
}

// One sub-block as tall as the image: every strip reads on from where the
// previous one stopped, so that a decode reads its long segment about once
// however many strips cross it, with the same values as one whole decode.
// Dense rows above sparse ones and below them, where the bytes a strip needs
// are hard to foresee; and a segment that runs on far past its data (to the
// end of a file without metadata), whose rest is never read.
TEST_F(VG2Decode, ALongSegmentIsReadAboutOncePerDecode) {
    const int32_t w = 64, h = 4096;
    struct Case {
        int32_t dense;  // rows: 1 the upper half, 2 the lower half, else a test picture
        size_t tail;
    };
    for (const Case& t : {Case{1, 0}, Case{2, 0}, Case{0, 0}, Case{0, 4u << 20}, Case{1, 4u << 20}}) {
        SCOPED_TRACE(testing::Message() << t.dense << " " << t.tail);
        SourceImage src = make_test_image(w, h, 1, 9);
        uint32_t noise = 12345;
        if (t.dense > 0)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    noise = noise * 1103515245u + 12345u;
                    const bool dense = (y < h / 2) == (t.dense == 1);
                    src.samples[size_t(y) * size_t(w) + size_t(x)] = dense ? float((noise >> 16) & 255) : 100.0f;
                }
        EncoderOptions o;
        o.levels = 0;
        o.metadata = false;  // and so dithered
        o.block_widths = {w};
        o.block_heights = {h};
        o.subblock_width = w;
        o.subblock_height = h;
        const EncodedImage enc = encode(src, o);
        std::vector<uint8_t> bytes = enc.file;
        bytes.resize(bytes.size() + t.tail, 0);
        VG2MemoryStream stream(bytes);
        VG2Reader reader(&stream, 0);
        const PixelProperties format = float_format(COLOR_SPACE_GRAYSCALE, 1);
        const Decoded one = decode(reader, 0, whole(w, h), format, 0);
        const std::vector<float> want = dequantized(enc, 0, 0, 0);
        ASSERT_EQ(one.f.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(one.f[i], std::min(256.0f, std::max(0.0f, want[i]))) << i;
        for (int32_t strip : {8, 100}) {
            const int64_t before = stream.counters().bytes_read;
            EXPECT_EQ(decode(reader, 0, whole(w, h), format, strip).f, one.f) << strip;
            EXPECT_LT(stream.counters().bytes_read - before, 2 * int64_t(enc.file.size())) << strip;
        }
    }
}

struct RoundTrip {
    int32_t bands, levels, width, height;
    bool dither;
    std::vector<int32_t> block_widths, block_heights;
    int32_t subblock_w, subblock_h;
    // Goes to the encoder's empty_band_period. One row of the table sets it to 3, so that absent
    // bands are decoded as well, and 0 is used elsewhere.
    int32_t empty_period;
};

// The rows cover all three band counts, odd sizes that round up when halved, block sizes that vary
// within a file, blocks larger than the image (64 against 40 x 33) and an image only 3 rows high.
const RoundTrip kRoundTrips[] = {
    {1, 3, 61, 45, true, {13, 7, 20}, {9, 30}, 8, 6, 0},
    {3, 2, 40, 33, true, {64}, {64}, 16, 16, 0},
    {3, 3, 57, 38, false, {11}, {5, 17}, 4, 7, 3},
    {4, 2, 35, 42, true, {9, 30}, {12}, 5, 5, 0},
    {4, 1, 20, 3, false, {7}, {2}, 3, 1, 0},
};

// Every level: float output equals the whole-line inverse of the encoder's
// dequantised coefficients within 1e-3, 8-bit output within one step.
TEST_F(VG2Decode, LevelsMatchThePlainInverse) {
    for (const RoundTrip& t : kRoundTrips) {
        SCOPED_TRACE(testing::Message() << t.bands << " bands, " << t.levels << " levels, " << t.width << "x" << t.height);
        const SourceImage src = make_test_image(t.width, t.height, t.bands, uint32_t(t.width));
        EncoderOptions o;
        o.levels = t.levels;
        o.step = 1.5f;
        o.dither = t.dither;
        o.block_widths = t.block_widths;
        o.block_heights = t.block_heights;
        o.subblock_width = t.subblock_w;
        o.subblock_height = t.subblock_h;
        o.empty_band_period = t.empty_period;
        const EncodedImage enc = encode(src, o);
        VG2MemoryFile file(enc.file);
        VG2Reader reader(file.stream(), 0);
        // The bound is inclusive: with three levels in the file, levels 0 to 3 can all be decoded.
        for (int32_t level = 0; level <= t.levels; ++level) {
            SCOPED_TRACE(level);
            int32_t w = 0, h = 0;
            // The expected values come from the encoder's own inverse over whole lines, which
            // knows nothing of blocks, windows or strips, so an error at their seams cannot appear
            // on both sides.
            const std::vector<float> planes = plain_inverse(enc, level, w, h);
            ASSERT_EQ(w, level_extent(t.width, level));
            const int32_t kind = kind_of(t.bands);
            const Decoded f = decode(reader, level, whole(w, h), float_format(kind, t.bands), 5);
            const Decoded u = decode(reader, level, whole(w, h), byte_format(kind, t.bands), 5);
            const size_t plane = size_t(w) * size_t(h);
            for (size_t i = 0; i < plane; ++i) {
                float in[4];
                // The inverse gives one plane after another, so band b of pixel i is b * plane
                // further on, while the decoded buffers are interleaved. Hence the second index
                // below.
                for (int32_t b = 0; b < t.bands; ++b) in[b] = planes[size_t(b) * plane + i];
                double want[4];
                to_output(t.bands, in, want);
                for (int32_t b = 0; b < t.bands; ++b) {
                    const size_t at = i * size_t(t.bands) + size_t(b);
                    ASSERT_NEAR(f.f[at], want[b], 1e-3) << "pixel " << i << " band " << b;
                    // Maps 0 to 256 onto bytes with rounding: 128 gives 127.5 + 0.5 = 128, and 256
                    // gives 255.5, which the minimum brings down to 255.
                    const double byte = std::min(255.0, want[b] * 255.0 / 256.0 + 0.5);
                    ASSERT_NEAR(double(u.u[at]), std::floor(byte), 1.0) << "pixel " << i << " band " << b;
                }
            }
        }
    }
}

double psnr(const std::vector<float>& a, const std::vector<float>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = se / double(a.size());
    // Identical inputs would divide by zero, so they get a fixed 99. A mean squared error of 1
    // gives about 48.1 dB. Both vectors must have the same size and must not be empty.
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Against the original: the error shrinks with the step, and at a fine step
// every sample lies within a few steps of its source.
TEST_F(VG2Decode, LevelZeroIsCloseToTheOriginal) {
    for (int32_t bands : {1, 3, 4}) {
        SCOPED_TRACE(bands);
        const SourceImage src = make_test_image(48, 40, bands, 9);
        double last = 0;
        // Ordered from coarse to fine, because each result must be strictly better than the last;
        // another order breaks the comparison.
        for (float step : {8.0f, 2.0f, 0.25f}) {
            EncoderOptions o;
            o.levels = 3;
            o.step = step;
            const EncodedImage enc = encode(src, o);
            VG2MemoryFile file(enc.file);
            VG2Reader reader(file.stream(), 0);
            const Decoded d = decode(reader, 0, whole(48, 40), float_format(kind_of(bands), bands));
            std::vector<float> original(d.f.size());
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 48; ++x)
                    for (int32_t b = 0; b < bands; ++b)
                        original[(size_t(y) * 48 + size_t(x)) * size_t(bands) + size_t(b)] = src.at(b, x, y);
            const double p = psnr(d.f, original);
            EXPECT_GT(p, last) << step;
            last = p;
            if (step < 1.0f) {
                // 45 dB allows a root mean square error of about 1.43. An average can hide a
                // single bad sample, so each one is checked against its source as well.
                EXPECT_GT(p, 45.0);
                for (size_t i = 0; i < original.size(); ++i) ASSERT_NEAR(d.f[i], original[i], 2.0) << i;
            }
        }
    }
}

// The 53 x 47 size and the three levels are written out again in the tests that use this image, so
// a change here must be followed there. Small blocks of uneven size put many seams inside every
// window.
EncodedImage window_fixture(int32_t bands, bool dither) {
    EncoderOptions o;
    o.levels = 3;
    o.step = 2.0f;
    o.dither = dither;
    o.block_widths = {9, 14};
    o.block_heights = {7, 12};
    o.subblock_width = 5;
    o.subblock_height = 4;
    return encode(make_test_image(53, 47, bands, 21), o);
}

// A window equals the same crop of the whole level, bit for bit, at every
// level including enlargements; windows reaching outside the image leave
// the buffer's fill there.
TEST_F(VG2Decode, WindowEqualsCropOfWholeLevel) {
    for (int32_t bands : {1, 3}) {
        const EncodedImage enc = window_fixture(bands, bands == 1);
        VG2MemoryFile file(enc.file);
        VG2Reader reader(file.stream(), 0);
        const PixelProperties format = float_format(kind_of(bands), bands);
        // Level -1 is the enlargement to 106 x 94; the file's own levels end at 7 x 6.
        for (int32_t level = -1; level <= 3; ++level) {
            SCOPED_TRACE(level);
            const int32_t w = level_extent(53, level), h = level_extent(47, level);
            const Decoded full = decode(reader, level, whole(w, h), format, 6);
            // The windows include a single sample in the last corner, one that starts at negative
            // coordinates and one that ends beyond the image on the right and below.
            const Region windows[] = {Region(0, 0, 0, w - 1, h - 1, 0),      Region(1, 2, 0, w / 2, h / 2 + 1, 0),
                                      Region(w / 3, h / 4, 0, w - 1, h - 2, 0), Region(w - 1, h - 1, 0, w - 1, h - 1, 0),
                                      Region(-3, -2, 0, w / 2, 3, 0),        Region(w / 2, h / 2, 0, w + 4, h + 6, 0)};
            for (const Region& r : windows) {
                SCOPED_TRACE(testing::Message() << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1);
                for (int32_t strip : {1, 4, 128}) {
                    // Strip heights of 1 and 4 cut through blocks, while 128 exceeds the tallest
                    // window, 94 rows at level -1, and takes it in one piece.
                    const Decoded part = decode(reader, level, r, format, strip);
                    for (int32_t y = r.y0; y <= r.y1; ++y)
                        for (int32_t x = r.x0; x <= r.x1; ++x)
                            for (int32_t b = 0; b < bands; ++b) {
                                const float got = part.f[(size_t(y - r.y0) * size_t(part.width) + size_t(x - r.x0)) * size_t(bands) + size_t(b)];
                                const bool inside = x >= 0 && y >= 0 && x < w && y < h;
                                // Samples outside the image are expected as 0, so the decoder must
                                // leave them alone and must not repeat the edge into them.
                                const float want = inside ? full.f[(size_t(y) * size_t(w) + size_t(x)) * size_t(bands) + size_t(b)] : 0.0f;
                                ASSERT_EQ(got, want) << x << "," << y << " band " << b << " strip " << strip;
                            }
                }
            }
        }
    }
}

TEST_F(VG2Decode, StripHeightsGiveTheSamePixels) {
    const EncodedImage enc = window_fixture(4, true);
    VG2MemoryFile file(enc.file);
    VG2Reader reader(file.stream(), 0);
    const PixelProperties format = byte_format(COLOR_SPACE_CMYK, 4);
    const Decoded one = decode(reader, 0, whole(53, 47), format, 0);
    // With 47 rows, 46 leaves a last strip of a single row, 47 fits exactly and 500 reaches far
    // past the end.
    for (int32_t strip : {1, 2, 3, 7, 16, 46, 47, 500}) {
        const Decoded d = decode(reader, 0, whole(53, 47), format, strip);
        EXPECT_EQ(d.u, one.u) << strip;
    }
    // Every memory model decodes the same.
    for (MemoryModel model = 1; model <= 7; ++model) {
        // A new stream and reader for each model, so nothing loaded under one is still there for
        // the next.
        VG2MemoryFile again(enc.file);
        VG2Reader other(again.stream(), model);
        EXPECT_EQ(decode(other, 0, whole(53, 47), format, 9).u, one.u) << model;
    }
}

TEST_F(VG2Decode, OutputPropertiesFollowTheImage) {
    struct Case {
        int32_t bands, bits, data_type, kind, samples, want_bits;
    } cases[] = {{3, 0, 0, COLOR_SPACE_YIQ, 3, 8}, {4, 0, 0, COLOR_SPACE_YIQK, 4, 8},
                 {1, 12, 2, COLOR_SPACE_GRAYSCALE, 1, 12}, {1, 1, 0, COLOR_SPACE_GRAYSCALE, 1, 8}};
    // The properties describe what the decoder itself delivers, so three bands report YIQ and not
    // the RGB a buffer may ask for. Depths of 0 and 1 are both reported as 8, and 12 is kept.
    for (const Case& c : cases) {
        EncoderOptions o;
        o.levels = 1;
        o.bits_per_sample = c.bits;
        o.data_type = c.data_type;
        const EncodedImage enc = encode(make_test_image(8, 8, c.bands, 1), o);
        VG2MemoryFile file(enc.file);
        VG2Reader reader(file.stream(), 0);
        VG2Decoder decoder(reader);
        const PixelProperties& p = decoder.output_properties();
        EXPECT_EQ(p.color_space().kind(), c.kind);
        EXPECT_EQ(p.band_count(), c.samples);
        EXPECT_EQ(p.bits_per_sample(), c.want_bits);
        EXPECT_EQ(p.sample_type(), SAMPLE_FLOAT32);
        EXPECT_EQ(p.interleave(), 2);
    }
    // After a strip the band order holds each plane's exact offset from
    // band 0's in samples: the planes lie in one block.
    const EncodedImage enc = encode(make_test_image(9, 7, 3, 1), EncoderOptions());
    VG2MemoryFile file(enc.file);
    VG2Reader reader(file.stream(), 0);
    VG2Decoder decoder(reader);
    decoder.set_region(whole(9, 7));
    ImageBuffer buffer(byte_format(COLOR_SPACE_RGB, 3));
    buffer.set_region(whole(9, 7));
    buffer.begin_decode();
    decoder.begin();
    decoder.decode(buffer);
    decoder.end();
    buffer.end_decode();
    const PixelProperties& p = decoder.output_properties();
    EXPECT_EQ(p.band_order(0), 0);
    // A 9 x 7 plane holds 63 samples, so the second plane starts at 63 and the third at 126. This
    // holds only if the rows are packed and the whole image is decoded as one strip.
    EXPECT_EQ(p.band_order(1), 63);
    EXPECT_EQ(p.band_order(2), 126);
}

// Records progress and stops after a number of interrupt queries.
class Recorder : public QM_ProcessCallbacks {
public:
    // The default of -1 never interrupts, which makes a plain progress recorder.
    explicit Recorder(int stop_after = -1) : stop_after_(stop_after) {}
    int32_t report_progress(float f) override {
        progress.push_back(f);
        return 0;
    }
    // The count goes up before it is compared, so 0 stops at the first query and 5 at the sixth.
    // Once past the limit, every later query interrupts too.
    bool is_interrupted() override { return stop_after_ >= 0 && ++queries_ > stop_after_; }
    std::vector<float> progress;

private:
    int stop_after_;
    int queries_ = 0;
};

TEST_F(VG2Decode, ProgressAtTheStripFractions) {
    const EncodedImage enc = window_fixture(1, false);
    VG2MemoryFile file(enc.file);
    VG2Reader reader(file.stream(), 0);
    Recorder* recorder = new Recorder;
    SharedPtr<QM_ProcessCallbacks> keep;
    // The shared pointer keeps the recorder alive after decode has destroyed its decoder, so the
    // raw pointer can still be read below.
    keep.reset(recorder);
    // Two strips of 24 and 23 rows of 47.
    decode(reader, 0, whole(53, 47), float_format(COLOR_SPACE_GRAYSCALE, 1), 24, &keep);
    // The last strip is cut to the buffer: 23 rows.
    const float step1 = float(24.0 / 47.0), step2 = float(23.0 / 47.0);
    const float base2 = step1;
    // Each strip reports its start, 0.4 and 0.7 of its share, and its end; one more 0 comes first.
    // With shares of 24/47 and 23/47 this is about 0, 0, 0.204, 0.357, 0.511, 0.511, 0.706, 0.853,
    // 1. The value 0.511 stands twice, as the end of one strip and the start of the next.
    const std::vector<float> want = {0.0f,  0.0f,  0.4f * step1, 0.7f * step1, base2, base2, base2 + 0.4f * step2,
                                     base2 + 0.7f * step2, 1.0f};
    // Checked first and fatally, because the loop indexes the recorded values by the expected
    // length.
    ASSERT_EQ(recorder->progress.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(recorder->progress[i], want[i]) << i;
}

TEST_F(VG2Decode, InterruptStopsTheDecodeAndTheDecoderStartsAgain) {
    const EncodedImage enc = window_fixture(3, true);
    VG2MemoryFile file(enc.file);
    VG2Reader reader(file.stream(), 0);
    const PixelProperties format = byte_format(COLOR_SPACE_RGB, 3);
    const Decoded reference = decode(reader, 0, whole(53, 47), format, 8);
    // From the very first query to deep inside the decode. Every count must be reached, so the
    // decode has to ask more than 400 times; a smaller image or taller strips could end it before
    // the last interrupt.
    for (int stop : {0, 5, 40, 400}) {
        SCOPED_TRACE(stop);
        Recorder* recorder = new Recorder(stop);
        SharedPtr<QM_ProcessCallbacks> keep;
        keep.reset(recorder);
        std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
        decoder->set_callbacks(keep);
        decoder->set_region(whole(53, 47));
        {
            ImageBuffer buffer(format);
            buffer.set_region(whole(53, 47));
            buffer.set_strip_height(8);
            buffer.begin_decode();
            decoder->begin();
            EXPECT_THROW(decoder->decode(buffer), Interrupt);
            // Called after the exception too: it clears what the broken decode left, and the
            // second run below relies on that.
            decoder->end();
            buffer.end_decode();
        }
        // After end the same decoder decodes again from no trees and states.
        Recorder* quiet = new Recorder;
        SharedPtr<QM_ProcessCallbacks> keep_quiet;
        keep_quiet.reset(quiet);
        // The old recorder is already past its limit and would interrupt the second decode at its
        // first query.
        decoder->set_callbacks(keep_quiet);
        ImageBuffer buffer(format);
        buffer.set_region(whole(53, 47));
        buffer.set_strip_height(8);
        buffer.begin_decode();
        decoder->begin();
        decoder->decode(buffer);
        decoder->end();
        buffer.end_decode();
        // Compared row by row with the undisturbed decode: 53 pixels of three bytes, without any
        // padding of the buffer.
        for (int32_t y = 0; y < 47; ++y)
            ASSERT_EQ(std::memcmp(buffer.pixel_address(0, y), &reference.u[size_t(y) * 53 * 3], 53 * 3), 0) << y;
    }
    // A decoder destroyed in the middle of a decode releases what it holds.
    Recorder* late = new Recorder(30);
    SharedPtr<QM_ProcessCallbacks> keep_late;
    keep_late.reset(late);
    std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
    decoder->set_callbacks(keep_late);
    decoder->set_region(whole(53, 47));
    ImageBuffer buffer(format);
    buffer.set_region(whole(53, 47));
    buffer.set_strip_height(8);
    buffer.begin_decode();
    decoder->begin();
    EXPECT_THROW(decoder->decode(buffer), Interrupt);
    // There is no end call before this on purpose: the destructor alone has to release everything,
    // while the buffer is still open and alive.
    decoder.reset();
    buffer.end_decode();
}

// Enlargements are bounded before any shift: a level whose size leaves the
// int range is a geometry error; levels beyond the file are the tree's.
TEST_F(VG2Decode, HostileLevelsAreRefused) {
    const EncodedImage enc = window_fixture(1, true);
    VG2MemoryFile file(enc.file);
    VG2Reader reader(file.stream(), 0);
    // The two full stops at the end are part of the text: the inner message brings its own and the
    // outer one adds another.
    const std::string bad_rectangle = "[4][2360]Error constructing rectangle object: [4][2362]Points do not specify a valid rectangle..";
    // 53 << 26 is 3556769792, beyond the int range, so -26 is the first level refused. From -32
    // on, the shift itself would be undefined in C++ for a 32-bit int, and the last value cannot
    // even be negated.
    for (int32_t level : {-26, -31, -32, -33, -64, -2147483647 - 1}) {
        VG2Decoder decoder(reader);
        decoder.set_level(level);
        decoder.set_region(whole(4, 4));
        try {
            // The setters stand outside the try, so they must accept any level. The refusal is
            // expected here, where the size is worked out.
            decoder.level_region();
            FAIL() << level;
        } catch (const GeometryException& e) {
            EXPECT_EQ(std::string(e.message()), bad_rectangle) << level;
        }
    }
    VG2Decoder ok(reader);
    // The largest enlargement that fits: 53 << 25 is 1778384896, below 2147483647.
    ok.set_level(-25);
    ok.set_region(Region::make(-5, -5, 0, 2147483647, 2147483647, 0));
    EXPECT_EQ(ok.level_region(), 53 << 25);
    // The file has three levels, so 4 is the first that does not exist. The image would still be 4
    // x 3 there, so the one-pixel region is not what gets refused.
    for (int32_t level : {4, 40, 2147483647}) {
        std::unique_ptr<ImageDecoder> decoder(reader.create_decoder());
        decoder->set_level(level);
        decoder->set_region(whole(1, 1));
        ImageBuffer buffer(byte_format(COLOR_SPACE_GRAYSCALE, 1));
        buffer.set_region(whole(1, 1));
        buffer.begin_decode();
        decoder->begin();
        // begin stands outside the check and has to pass; the missing level is reported only by
        // decode. The end calls after it close both sides as they would after a normal decode.
        EXPECT_THROW(decoder->decode(buffer), InvalidArgumentException) << level;
        decoder->end();
        buffer.end_decode();
    }
}

}  // namespace
}  // namespace Quillmark
