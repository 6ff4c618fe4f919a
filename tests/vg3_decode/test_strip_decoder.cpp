/*
 * Decodes small synthetic images strip by strip and compares the interleaved samples with the
 * planes they came from. A forward transform builds a subband pyramid, MemorySubbandSource serves
 * its rows, and VG3StripDecoder turns them into output. The decoder reports construction through a
 * status reference, then takes set_parameters, allocate_band_buffers, an optional set_strip_height
 * and init before next_strip, which walks the window from top to bottom. The last test compares
 * two byte interleavers directly, without a decoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "VG3StripDecoder.h"
#include "wavelet53_forward.h"

using namespace Quillmark;
using fixture::CoefficientPlane;
using fixture::MemorySubbandSource;
using fixture::SubbandPyramid;

namespace {

// A source that counts the rows the synthesis asks of subband 0.
class CountingSource : public SubbandRowSource {
public:
    explicit CountingSource(const SubbandPyramid& p) : inner(p) {}
    VG3Status get_subband_rows(int32_t** rows, uint8_t subband, int32_t row, int32_t x0,
                               int32_t x1) override {
        // With zero levels the rows of subband 0 are the image rows, so last_row tells how far
        // down the decoder has read.
        if (subband == 0) last_row = row;
        return inner.get_subband_rows(rows, subband, row, x0, x1);
    }
    MemorySubbandSource inner;
    int32_t last_row = -1;
};

std::vector<CoefficientPlane> constant_bands(uint32_t w, uint32_t h,
                                             std::initializer_list<int32_t> values) {
    std::vector<CoefficientPlane> out;
    for (int32_t v : values) {
        CoefficientPlane p(w, h);
        std::fill(p.data.begin(), p.data.end(), v);
        out.push_back(p);
    }
    return out;
}

// Member order matters: src is built from pyr, and dec writes its result into status, so status
// has to be initialised first. Declared after dec, its VG3_FAILURE initialiser would overwrite
// what the constructor reported.
struct Decoder {
    SubbandPyramid pyr;
    MemorySubbandSource src;
    VG3Status status = VG3_FAILURE;
    VG3StripDecoder dec;
    Decoder(std::vector<CoefficientPlane> img, uint8_t levels, const VG3Rect& win)
        : pyr(fixture::analyse_pyramid(img, levels, false)),
          src(pyr),
          dec(win, levels, img[0].height, img[0].width, uint16_t(img.size()), 0, 0, src, false,
              status) {}
};

}  // namespace

// Zero levels and strips of 16 rows make the read-ahead visible: init asks for rows up to 1, and
// the first two strips each read two rows past their own end. Those rows must be kept, or the
// following strip would not match the image.
TEST(StripDecoder, RowsAheadOfAStripStartTheNext) {
    std::mt19937 rng(2);
    std::vector<CoefficientPlane> img(1, CoefficientPlane(20, 40));
    std::uniform_int_distribution<int32_t> d(0, 255);
    for (auto& v : img[0].data) v = d(rng);
    SubbandPyramid pyr = fixture::analyse_pyramid(img, 0, false);
    CountingSource src(pyr);
    VG3Status status = VG3_FAILURE;
    VG3StripDecoder dec(VG3Rect{0, 0, 19, 39}, 0, 40, 20, 1, 0, 0, src, false, status);
    ASSERT_EQ(VG3_OK, status);
    dec.set_parameters(false, false, false, false, false, 0, 255, 5, 1, 1);
    ASSERT_EQ(VG3_OK, dec.allocate_band_buffers());
    dec.set_strip_height(16);
    ASSERT_EQ(VG3_OK, dec.init());
    EXPECT_EQ(1, src.last_row);
    const uint8_t* out = nullptr;
    ASSERT_EQ(VG3_OK, dec.next_strip(VG3Rect{0, 0, 19, 15}, &out));
    // Strip end 15 plus two rows ahead gives 17; the next strip, ending at 31, gives 33.
    EXPECT_EQ(17, src.last_row);
    for (int i = 0; i < 16 * 20; ++i) ASSERT_EQ(img[0].data[i], out[i]) << i;
    ASSERT_EQ(VG3_OK, dec.next_strip(VG3Rect{0, 16, 19, 31}, &out));
    EXPECT_EQ(33, src.last_row);
    for (int i = 0; i < 16 * 20; ++i) ASSERT_EQ(img[0].data[16 * 20 + i], out[i]) << i;
    ASSERT_EQ(VG3_OK, dec.next_strip(VG3Rect{0, 32, 19, 39}, &out));
    for (int i = 0; i < 8 * 20; ++i) ASSERT_EQ(img[0].data[32 * 20 + i], out[i]) << i;
    // Going back or skipping rows is refused.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, dec.next_strip(VG3Rect{0, 0, 19, 15}, &out));
    EXPECT_EQ(VG3_OK, dec.release());
}

TEST(StripDecoder, StripHeightBeyondTheWindowIsOneStripOfTheWindow) {
    // The output buffer follows the window, not a strip height far beyond it.
    std::mt19937 rng(3);
    std::vector<CoefficientPlane> img(2, CoefficientPlane(20, 41));
    std::uniform_int_distribution<int32_t> d(0, 255);
    for (auto& p : img)
        for (auto& v : p.data) v = d(rng);
    Decoder dec(img, 2, VG3Rect{3, 1, 17, 40});
    ASSERT_EQ(VG3_OK, dec.status);
    dec.dec.set_parameters(false, false, false, false, false, 0, 255, 5, 2, 2);
    ASSERT_EQ(VG3_OK, dec.dec.allocate_band_buffers());
    // A buffer sized from this height would take 15 columns x 2 bands x 2^30 rows, about 32 GB,
    // while the window needs 15 x 40 x 2 = 1200 bytes.
    dec.dec.set_strip_height(1u << 30);
    ASSERT_EQ(VG3_OK, dec.dec.init());
    const uint8_t* out = nullptr;
    ASSERT_EQ(VG3_OK, dec.dec.next_strip(VG3Rect{3, 1, 17, 40}, &out));
    for (uint32_t y = 1; y <= 40; ++y)
        for (uint32_t x = 3; x <= 17; ++x)
            for (int b = 0; b < 2; ++b)
                ASSERT_EQ(img[b].at(x, y), out[((y - 1) * 15 + (x - 3)) * 2 + b]) << x << "," << y;
}

TEST(StripDecoder, ClampsToTheRangeAndTheOutputType) {
    struct Case { int32_t value, lo, hi, type; int64_t expected; };
    // Two limits apply, the range passed in and what the output type can hold: 300 passes the
    // range 0 to 4095, but a byte stops it at 255. When the range is reversed, as in 60 to 40, the
    // low end wins and 50 becomes 60.
    const Case cases[] = {
        {300, 0, 255, 5, 255},      {-7, 0, 255, 5, 0},          {100, 0, 255, 5, 100},
        {300, 0, 4095, 5, 255},     {70000, 0, 65535, 7, 65535}, {-40000, -32768, 32767, 8, -32768},
        {-5, 0, 1000, 9, 0},        {-5, -100, 100, 10, -5},     {50, 60, 40, 5, 60},
    };
    for (const Case& c : cases) {
        Decoder d(constant_bands(3, 3, {c.value}), 0, VG3Rect{0, 0, 2, 2});
        ASSERT_EQ(VG3_OK, d.status);
        d.dec.set_parameters(false, false, false, false, false, c.lo, c.hi, c.type, 1, 1);
        ASSERT_EQ(VG3_OK, d.dec.allocate_band_buffers());
        ASSERT_EQ(VG3_OK, d.dec.init());
        const uint8_t* out = nullptr;
        ASSERT_EQ(VG3_OK, d.dec.next_strip(VG3Rect{0, 0, 2, 2}, &out));
        int64_t got = 0;
        // Reads the last of the nine samples, index 8, which starts at byte 8, 16 or 32 for
        // samples of one, two or four bytes.
        switch (c.type) {
            case 5: got = out[8]; break;
            case 7: { uint16_t v; std::memcpy(&v, out + 16, 2); got = v; break; }
            case 8: { int16_t v; std::memcpy(&v, out + 16, 2); got = v; break; }
            case 9: { uint32_t v; std::memcpy(&v, out + 32, 4); got = v; break; }
            case 10: { int32_t v; std::memcpy(&v, out + 32, 4); got = v; break; }
        }
        EXPECT_EQ(c.expected, got) << c.value << " type " << c.type;
    }
}

// The first flag turns on the CMYK step. The colours 200, 150 and 100 each lose 80, and black
// comes out as 80, which equals the smallest colour, 100, less the stored black of 20.
TEST(StripDecoder, CmykStepMovesTheCommonShareIntoBlack) {
    Decoder d(constant_bands(3, 3, {200, 150, 100, 20}), 0, VG3Rect{0, 0, 2, 2});
    d.dec.set_parameters(true, true, false, false, false, 0, 255, 5, 4, 4);
    ASSERT_EQ(VG3_OK, d.dec.allocate_band_buffers());
    ASSERT_EQ(VG3_OK, d.dec.init());
    const uint8_t* out = nullptr;
    ASSERT_EQ(VG3_OK, d.dec.next_strip(VG3Rect{0, 0, 2, 2}, &out));
    // Interleaved C, M, Y, K of every pixel.
    for (int p = 0; p < 9; ++p) {
        EXPECT_EQ(120, out[4 * p]);
        EXPECT_EQ(70, out[4 * p + 1]);
        EXPECT_EQ(20, out[4 * p + 2]);
        EXPECT_EQ(80, out[4 * p + 3]);
    }
}

// The refused pairings get through set_parameters and allocate_band_buffers; the refusal appears
// in init, so its status must be checked before asking for strips.
TEST(StripDecoder, RefusesWhatItCannotWrite) {
    struct Case { bool cmyk; uint16_t bands; int32_t type; VG3Status status; };
    const Case cases[] = {{false, 1, 6, VG3_NOT_SUPPORTED},  {false, 1, 11, VG3_NOT_SUPPORTED},
                          {true, 4, 8, VG3_NOT_SUPPORTED},   {true, 4, 9, VG3_NOT_SUPPORTED},
                          {true, 3, 5, VG3_FORMAT_ERROR}};
    for (const Case& c : cases) {
        std::vector<CoefficientPlane> img = constant_bands(3, 3, {1, 2, 3, 4});
        img.resize(c.bands);
        Decoder d(img, 0, VG3Rect{0, 0, 2, 2});
        d.dec.set_parameters(c.cmyk, false, false, false, false, 0, 255, c.type, c.bands, c.bands);
        ASSERT_EQ(VG3_OK, d.dec.allocate_band_buffers());
        EXPECT_EQ(c.status, d.dec.init()) << c.type;
    }
    VG3Status status = VG3_OK;
    SubbandPyramid pyr = fixture::analyse_pyramid(constant_bands(3, 3, {1}), 0, false);
    MemorySubbandSource src(pyr);
    // Column 3 lies outside an image whose last column is 2. status starts as VG3_OK so that a
    // constructor that leaves it alone fails the test.
    VG3StripDecoder bad(VG3Rect{0, 0, 3, 2}, 0, 3, 3, 1, 0, 0, src, false, status);
    EXPECT_EQ(VG3_INVALID_ARGUMENT, status);
}

TEST(StripDecoder, WindowOfAReducedLevelMatchesTheLowBand) {
    std::mt19937 rng(4);
    std::vector<CoefficientPlane> img(3, CoefficientPlane(50, 37));
    std::uniform_int_distribution<int32_t> d(0, 255);
    for (auto& p : img)
        for (auto& v : p.data) v = d(rng);
    SubbandPyramid pyr = fixture::analyse_pyramid(img, 3, false);
    MemorySubbandSource src(pyr);
    // Level 1 is 25 x 19; window columns 3..20, rows 5..17, strips of 4.
    const VG3Rect win{3, 5, 20, 17};
    VG3Status status = VG3_FAILURE;
    // The pyramid has three levels and the output is level 1, so two inverse steps remain.
    VG3StripDecoder dec(win, 2, 19, 25, 3, 1, 0, src, false, status);
    ASSERT_EQ(VG3_OK, status);
    dec.set_parameters(false, false, false, false, false, 0, 255, 5, 3, 3);
    ASSERT_EQ(VG3_OK, dec.allocate_band_buffers());
    dec.set_strip_height(4);
    ASSERT_EQ(VG3_OK, dec.init());
    for (int32_t y = win.y0; y <= win.y1; y += 4) {
        const uint8_t* out = nullptr;
        // Strips cover rows 5-8, 9-12, 13-16 and then row 17 alone.
        const int32_t y1 = std::min(win.y1, y + 3);
        ASSERT_EQ(VG3_OK, dec.next_strip(VG3Rect{win.x0, y, win.x1, y1}, &out));
        for (int32_t r = y; r <= y1; ++r)
            for (int32_t x = win.x0; x <= win.x1; ++x)
                for (int b = 0; b < 3; ++b) {
                    // Filtering can push low-band values outside 0 to 255, so the expected value
                    // is clamped to the range given to the decoder.
                    const int32_t want =
                        std::min(255, std::max(0, pyr.low[b][1].at(uint32_t(x), uint32_t(r))));
                    ASSERT_EQ(want, out[((r - y) * 18 + (x - win.x0)) * 3 + b]);
                }
    }
}

TEST(StripDecoder, FastByteOutputEqualsThePlainPath) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> near(-300, 600);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, -32769, 32768, 65535, 256, -1};
    const int32_t ranges[][2] = {{0, 255}, {10, 200}, {0, 0}, {255, 255}, {0, 4095}};
    for (uint16_t bands = 1; bands <= 4; ++bands) {
        // Counts on and around multiples of 16 cover whole blocks and leftover samples, should the
        // fast path work in groups; 0 must write nothing.
        for (uint32_t count : {0u, 1u, 2u, 15u, 16u, 17u, 18u, 33u, 34u, 70u}) {
            std::vector<std::vector<int32_t>> data(bands, std::vector<int32_t>(count));
            std::vector<const int32_t*> rows;
            for (auto& band : data) {
                // About one value in eight is an extreme, to catch narrowing that wraps instead of
                // saturating: for the range 0 to 255, 256 must give 255, not 0.
                for (auto& v : band) v = (rng() % 8 == 0) ? extremes[rng() % 7] : near(rng);
                rows.push_back(band.data());
            }
            for (const auto& r : ranges) {
                // A byte cannot hold 4095, so the upper limit is lowered before either routine
                // sees it.
                const int32_t hi = std::min(r[1], 255);
                // Guard bytes after the row: nothing may be written there.
                const size_t n = size_t(count) * bands;
                std::vector<uint8_t> plain(n + 8, 0xA5), fast(n + 8, 0xA5);
                interleave_samples<uint8_t>(rows.data(), bands, count, r[0], hi, plain.data());
                interleave_bytes(rows.data(), bands, count, r[0], hi, fast.data());
                ASSERT_EQ(plain, fast) << bands << " bands, " << count << " samples, " << r[0];
            }
        }
    }
}
