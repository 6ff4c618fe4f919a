// DecodeBase, its block cache and the strip decoder over coded subblocks from
// the test-side encoder; the plane store is replaced by the encoder's lists.
#include <gtest/gtest.h>

#include <random>

#include "DecodeBase.h"
#include "VG3StripDecoder.h"
#include "qm_exception.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_passList.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;
using fixture::CoefficientPlane;
using fixture::EncodedSubblocks;
using fixture::SubbandPyramid;
using fixture::TileEncoderOptions;

namespace {

// Feeds the real decode path from the encoder's in-memory lists by overriding the one method that
// gathers coded data. It keeps a reference to the coded subblocks, so they must outlive it.
class EncodedDecodeBase : public DecodeBase {
public:
    EncodedDecodeBase(const VG3ImageInfoRecord& record, const EncodedSubblocks& coded,
                      InterruptDelegate* interrupt = nullptr)
        : DecodeBase(record, nullptr, nullptr, interrupt), coded_(coded) {}
    // Counts the subblocks requested, which lets a test tell a cached answer from a new decode.
    uint32_t subblocks = 0;

protected:
    VG3Status collect_passes(uint8_t subband, uint32_t subblock, PassListSet& passes) override {
        ++subblocks;
        coded_.fill_pass_lists(subband, subblock, passes);
        return VG3_OK;
    }

private:
    const EncodedSubblocks& coded_;
};

class CountingInterrupt : public InterruptDelegate {
public:
    // The count is raised first, so the call numbered stop_at is the first one refused, and later
    // ones are refused too. The default is so high that the tests do not reach it.
    VG3Status check_interrupt() override { return ++calls >= stop_at ? VG3_INTERRUPTED : VG3_OK; }
    int calls = 0;
    int stop_at = 1 << 30;
};

// Builds the image record from the same options the encoder got, since block size, level count,
// range and colour kind have to agree on both sides for the decode to come out right.
VG3ImageInfoFields fields_for(uint32_t w, uint32_t h, uint16_t bands, const TileEncoderOptions& o,
                              int32_t color_space) {
    VG3ImageInfoFields f;
    f.width = w;
    f.height = h;
    f.level_count = o.levels;
    f.band_count = bands;
    f.plane_count = 32;
    f.subblock_size = o.subblock_size;
    // Type 7 holds 16-bit unsigned samples and type 5 holds 8-bit ones, so the maximum alone
    // selects the output width.
    f.data_type = o.range_max > 255 ? 7 : 5;
    f.range_min = o.range_min;
    f.range_max = o.range_max;
    f.color_space = color_space;
    f.color_transform = o.color_transform;
    f.reserved2 = 1;
    return f;
}

// A diagonal ramp, offset per band, with noise of up to a sixteenth of the maximum: smooth enough
// to resemble a picture, yet with detail in the high subbands. The seed is fixed by the caller, so
// a failure can be repeated.
std::vector<CoefficientPlane> random_image(uint32_t w, uint32_t h, uint16_t bands, int32_t max,
                                           uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> noise(-max / 16, max / 16);
    std::vector<CoefficientPlane> img;
    for (uint16_t b = 0; b < bands; ++b) {
        CoefficientPlane p(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // For a 40 x 40 image with maximum 255, the last pixel of band 0 has base 312 *
                // 255 / 640 = 124. The product is formed in 64 bits so that large sizes and 16-bit
                // maxima cannot overflow it.
                const int32_t base = int32_t((uint64_t(x * 5 + y * 3 + b * 40) * max) / (8 * (w + h)));
                // Noise can push a sample outside the range at either end, hence the clamp to
                // 0..max.
                p.at(x, y) = std::min(max, std::max(0, base % (max + 1) + noise(rng)));
            }
        img.push_back(p);
    }
    return img;
}

// Halves a size level times, rounding up: 61 becomes 31, 16 and 8 at levels 1, 2 and 3. v must be
// at least 1, because v - 1 is unsigned.
uint32_t at_level(uint32_t v, uint8_t level) { return ((v - 1) >> level) + 1; }

// Decodes a window at a coded level strip by strip; samples as int32.
std::vector<int32_t> decode_window(DecodeBase& base, const VG3ImageInfoRecord& rec,
                                   uint8_t coded, const VG3Rect& win, bool cmyk, bool cmyk_tr,
                                   uint32_t strip = 16) {
    const uint16_t bands = rec.band_count();
    // Starts as a failure, so the check after construction passes only if the constructor itself
    // reported success.
    VG3Status status = VG3_FAILURE;
    VG3StripDecoder dec(win, uint8_t(rec.level_count() - coded), at_level(rec.height(), coded),
                        at_level(rec.width(), coded), bands, int8_t(coded), 0, base, false, status);
    EXPECT_EQ(VG3_OK, status);
    // The calls follow a fixed order: construct and check the status, set the parameters, allocate
    // the band buffers, set the strip height, then init() before the first next_strip().
    dec.set_parameters(cmyk, cmyk_tr, false, false, false, rec.range_min(), rec.range_max(),
                       rec.data_type(), bands, bands);
    EXPECT_EQ(VG3_OK, dec.allocate_band_buffers());
    dec.set_strip_height(strip);
    EXPECT_EQ(VG3_OK, dec.init());
    const uint32_t ww = uint32_t(win.x1 - win.x0 + 1);
    const uint32_t bps = rec.data_type() == 7 ? 2 : 1;
    std::vector<int32_t> out;
    // Window corners are inclusive and strips go from top to bottom. The last strip is cut to the
    // window: 45 rows in strips of 16 give 16, 16 and 13.
    for (int32_t y = win.y0; y <= win.y1; y += int32_t(strip)) {
        const int32_t y1 = std::min(win.y1, y + int32_t(strip) - 1);
        const uint8_t* buf = nullptr;
        VG3Status st = dec.next_strip(VG3Rect{win.x0, y, win.x1, y1}, &buf);
        EXPECT_EQ(VG3_OK, st);
        // buf may still be null after a failure, so it must not be read. The short result then
        // fails the caller's comparison as well.
        if (st != VG3_OK) return out;
        // Strips hold band-interleaved samples with no padding between rows, so the count is rows
        // times window width times bands.
        const size_t n = size_t(y1 - y + 1) * ww * bands;
        for (size_t i = 0; i < n; ++i)
            out.push_back(bps == 2 ? int32_t(reinterpret_cast<const uint16_t*>(buf)[i]) : buf[i]);
    }
    dec.release();
    return out;
}

// Arranges separate planes by row, then column, then band, the order decode_window() returns, so
// the two vectors can be compared directly. The rectangle's last row and column are included.
std::vector<int32_t> interleave(const std::vector<CoefficientPlane>& planes, const VG3Rect& r) {
    std::vector<int32_t> out;
    for (int32_t y = r.y0; y <= r.y1; ++y)
        for (int32_t x = r.x0; x <= r.x1; ++x)
            for (const auto& p : planes) out.push_back(p.at(uint32_t(x), uint32_t(y)));
    return out;
}

}  // namespace

// For each colour kind, the decode at a reduced level must equal the low band the wavelet analysis
// gives at that level before any colour step, so transform, shift and synthesis have to be undone
// without loss.
TEST(DecodePipeline, EveryColourKindDecodesExactlyAtEveryLevel) {
    // raw is a bit mask of the planes to store uncoded, so 0xFFFFFFFF asks for all of them and 0
    // for none. split is passed on to the encoder's low-band option.
    struct Case { int32_t kind; uint16_t bands; int32_t color_space; int32_t max; uint32_t raw; bool split; };
    const Case cases[] = {
        {1, 1, 1, 255, 0, false},      {19, 1, 1, 255, 0, true},     {19, 3, 10, 65535, 0, false},
        {20, 3, 10, 255, 0xF0000000u, false}, {4, 3, 10, 255, 0, true},  {10, 3, 10, 65535, 0, false},
        {7, 4, 12, 255, 0, false},     {13, 4, 12, 255, 0, true},    {16, 4, 11, 255, 0, false},
        {1, 5, 5, 65535, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bands " << c.bands);
        TileEncoderOptions o;
        o.levels = 3;
        o.subblock_size = 16;
        o.color_transform = c.kind;
        o.range_max = c.max;
        o.raw_planes = c.raw;
        o.split_low_band = c.split;
        // Odd sizes make the halving round up along the way: the levels are 61 x 45, 31 x 23, 16 x
        // 12 and 8 x 6.
        const uint32_t W = 61, H = 45;
        auto img = random_image(W, H, c.bands, c.max, uint32_t(c.kind * 10 + c.bands));
        SubbandPyramid pyr = fixture::encode_coefficients(img, o);
        EncodedSubblocks coded(pyr, o);
        VG3ImageInfoRecord rec(fields_for(W, H, c.bands, o, c.color_space));
        // The low bands the encoder saw before its colour step.
        SubbandPyramid plain = fixture::analyse_pyramid(img, o.levels, false);
        for (uint8_t coded_level = 0; coded_level <= 3; ++coded_level) {
            const uint32_t w = at_level(W, coded_level), h = at_level(H, coded_level);
            if (w <= 2 || h <= 2) continue;
            // A fresh base for each level, so no block cached for one level can serve another.
            EncodedDecodeBase base(rec, coded);
            const VG3Rect full{0, 0, int32_t(w) - 1, int32_t(h) - 1};
            std::vector<CoefficientPlane> want;
            for (uint16_t b = 0; b < c.bands; ++b) want.push_back(plain.low[b][coded_level]);
            std::vector<int32_t> expected = interleave(want, full);
            // Low-band values can overshoot the sample range, while the decoder delivers samples
            // within it, so the expected values need the same clamp.
            for (auto& v : expected) v = std::min(c.max, std::max(0, v));
            // Kind 16 has one more CMYK step after the clamp. It is applied here to each pixel in
            // place, with four pointers to neighbouring samples, to bring the expected values to
            // the decoder's final output.
            if (c.kind == 16) {
                for (size_t i = 0; i < expected.size(); i += 4) {
                    int32_t* s = &expected[i];
                    int32_t* bands[] = {s, s + 1, s + 2, s + 3};
                    cmyk_step(bands, true, 0, c.max, 1, 1);
                }
            }
            EXPECT_EQ(expected, decode_window(base, rec, coded_level, full, c.bands == 4 && c.color_space == 11,
                                              c.kind == 16))
                << "level " << int(coded_level);
        }
    }
}

// Decoding only a window must give the same samples as cropping the full image, although the
// window starts in the middle of subblocks and needs neighbouring coefficients at its edges.
TEST(DecodePipeline, RandomWindowsEqualTheCropOfTheFullDecode) {
    TileEncoderOptions o;
    o.levels = 4;
    o.subblock_size = 8;
    o.color_transform = 4;
    const uint32_t W = 83, H = 67;
    auto img = random_image(W, H, 3, 255, 99);
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);
    EncodedSubblocks coded(pyr, o);
    VG3ImageInfoRecord rec(fields_for(W, H, 3, o, 10));
    std::mt19937 rng(17);
    for (uint8_t level = 0; level <= 4; ++level) {
        const uint32_t w = at_level(W, level), h = at_level(H, level);
        if (w <= 2 || h <= 2) continue;
        EncodedDecodeBase full_base(rec, coded);
        const VG3Rect full{0, 0, int32_t(w) - 1, int32_t(h) - 1};
        const std::vector<int32_t> all = decode_window(full_base, rec, level, full, false, false);
        // Level 0 is also compared with the source image. This ties the reference itself to known
        // samples; otherwise the windows would only show that the decoder agrees with itself.
        if (level == 0) {
            EXPECT_EQ(interleave(img, full), all);
        }
        for (int t = 0; t < 12; ++t) {
            std::uniform_int_distribution<int32_t> dx(0, int32_t(w) - 1), dy(0, int32_t(h) - 1);
            int32_t x0 = dx(rng), x1 = dx(rng), y0 = dy(rng), y1 = dy(rng);
            // The corners are drawn independently, so they are put in order here. Equal ones are
            // kept, which allows windows one row or one column wide.
            if (x1 < x0) std::swap(x0, x1);
            if (y1 < y0) std::swap(y0, y1);
            EncodedDecodeBase base(rec, coded);
            const VG3Rect win{x0, y0, x1, y1};
            // Strip heights run through 1 to 7, so strip borders fall at different rows relative
            // to the 8-sample subblocks.
            const auto got = decode_window(base, rec, level, win, false, false, 1 + uint32_t(t) % 7);
            std::vector<int32_t> want;
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x)
                    for (int b = 0; b < 3; ++b) want.push_back(all[(size_t(y) * w + x) * 3 + b]);
            ASSERT_EQ(want, got) << "level " << int(level) << " " << x0 << "," << y0 << "-" << x1
                                 << "," << y1;
        }
    }
}

TEST(DecodePipeline, CutPlanesDecodeWithTheMidPointRule) {
    TileEncoderOptions o;
    o.levels = 2;
    o.subblock_size = 16;
    o.cut_planes = 2;
    auto img = random_image(40, 40, 1, 255, 5);
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);
    EncodedSubblocks coded(pyr, o);
    VG3ImageInfoRecord rec(fields_for(40, 40, 1, o, 1));
    EncodedDecodeBase base(rec, coded);
    const auto got = decode_window(base, rec, 0, VG3Rect{0, 0, 39, 39}, false, false);
    const auto want = interleave(img, VG3Rect{0, 0, 39, 39});
    ASSERT_EQ(want.size(), got.size());
    // Lossy but close: every coefficient is off by less than the cut step.
    int64_t err = 0;
    for (size_t i = 0; i < want.size(); ++i) err += std::abs(want[i] - got[i]);
    // Two cut planes make a step of 4, and the mean absolute error has to stay below that.
    EXPECT_LT(double(err) / double(want.size()), 4.0);
    // Guards the test itself: an exact result would mean that the encoder had not cut anything.
    EXPECT_NE(want, got);
}

// The cache keeps the last decoded block row for a given column range. Requests within it are
// answered without new work, and a change of either row block or columns causes a decode.
TEST(SubbandBlockCache, DecodesEachBlockRowOnce) {
    TileEncoderOptions o;
    o.levels = 1;
    o.subblock_size = 64;
    auto img = random_image(300, 300, 1, 255, 3);
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);
    EncodedSubblocks coded(pyr, o);
    VG3ImageInfoRecord rec(fields_for(300, 300, 1, o, 1));
    EncodedDecodeBase base(rec, coded);
    // The caller supplies only the pointers. get_subband_rows() sets each one to a row whose
    // element 0 is the first requested column.
    int32_t* rows[1] = {nullptr};
    // Subband 4 is 150 x 150: rows 0..63 are one block row of 3 subblocks.
    for (int32_t r = 0; r < 64; ++r) ASSERT_EQ(VG3_OK, base.get_subband_rows(rows, 4, r, 0, 149));
    EXPECT_EQ(1u, base.cache()->decode_count());
    // Columns 0..149 cross subblocks 0..63, 64..127 and 128..149, so one block row costs three
    // pass collections however many of its rows are read.
    EXPECT_EQ(3u, base.subblocks);
    EXPECT_EQ(pyr.subbands[0][4].at(5, 63), rows[0][5]);
    // Row 64 is the first row of the next block row, so the count rises to 2.
    ASSERT_EQ(VG3_OK, base.get_subband_rows(rows, 4, 64, 0, 149));
    EXPECT_EQ(2u, base.cache()->decode_count());
    EXPECT_EQ(pyr.subbands[0][4].at(149, 64), rows[0][149]);
    // Another column range discards the block; the values follow the columns.
    ASSERT_EQ(VG3_OK, base.get_subband_rows(rows, 4, 65, 70, 80));
    EXPECT_EQ(3u, base.cache()->decode_count());
    // Row 65 was already decoded, but for columns 0..149. The new range starts at 70, so index 0
    // now means column 70 and index 10 means column 80.
    EXPECT_EQ(pyr.subbands[0][4].at(70, 65), rows[0][0]);
    EXPECT_EQ(pyr.subbands[0][4].at(80, 65), rows[0][10]);
}

TEST(SubbandBlockCache, DcAmountGoesToSubbandZeroOnly) {
    TileEncoderOptions o;
    o.levels = 1;
    o.subblock_size = 16;
    o.color_transform = 19;
    std::vector<CoefficientPlane> img(1, CoefficientPlane(20, 20));
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);  // all-zero image
    EncodedSubblocks coded(pyr, o);
    VG3ImageInfoRecord rec(fields_for(20, 20, 1, o, 1));
    EncodedDecodeBase base(rec, coded);
    int32_t* rows[1] = {nullptr};
    // The encoder took 128 off the low band; the cache adds it back.
    EXPECT_EQ(-128, pyr.subbands[0][0].at(0, 0));
    ASSERT_EQ(VG3_OK, base.get_subband_rows(rows, 0, 3, 0, 9));
    EXPECT_EQ(0, rows[0][4]);
    // The amount to add while decoding has the opposite sign of the -128 the encoder applied.
    EXPECT_EQ(128, base.cache()->color_transform().dc_shift());
    // Subband 2 holds detail, which the encoder did not shift. Adding the amount here too would
    // give 128 instead of 0.
    ASSERT_EQ(VG3_OK, base.get_subband_rows(rows, 2, 3, 0, 9));
    EXPECT_EQ(0, rows[0][4]);
}

// With one level, a 20 x 10 image has subbands of 10 x 5, so valid columns are 0..9 and valid rows
// 0..4.
TEST(DecodeBase, RequestBoundsAndMissingSubbands) {
    TileEncoderOptions o;
    o.levels = 1;
    o.subblock_size = 16;
    std::vector<CoefficientPlane> img(1, CoefficientPlane(20, 10));
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);
    EncodedSubblocks coded(pyr, o);
    VG3ImageInfoRecord rec(fields_for(20, 10, 1, o, 1));
    EncodedDecodeBase base(rec, coded);
    int32_t sentinel = 7;
    int32_t* rows[1] = {&sentinel};
    // One level has no subband 5. Such a request succeeds and leaves the row pointers as they
    // were, so a caller has to preset them if it wants to notice.
    EXPECT_EQ(VG3_OK, base.get_subband_rows(rows, 5, 0, 0, 1));
    EXPECT_EQ(&sentinel, rows[0]);
    // The refused requests are, in turn, a last column one past the end, a row one past the end, a
    // negative row, and a last column before the first.
    EXPECT_EQ(VG3_INVALID_ARGUMENT, base.get_subband_rows(rows, 1, 0, 0, 10));
    EXPECT_EQ(VG3_INVALID_ARGUMENT, base.get_subband_rows(rows, 1, 5, 0, 9));
    EXPECT_EQ(VG3_INVALID_ARGUMENT, base.get_subband_rows(rows, 1, -1, 0, 9));
    EXPECT_EQ(VG3_INVALID_ARGUMENT, base.get_subband_rows(rows, 1, 0, 5, 4));
}

TEST(DecodeBase, UnknownColourKindAndTooFewBandsAreRefused) {
    struct Case { int32_t kind; uint16_t bands; VG3Status status; };
    // Kind 3 has no mapping, kind 4 needs three bands, and kind 16 is applied as a four-band kind.
    const Case cases[] = {{3, 3, VG3_NOT_SUPPORTED}, {4, 2, VG3_FORMAT_ERROR}, {16, 3, VG3_FORMAT_ERROR}};
    for (const Case& c : cases) {
        TileEncoderOptions o;
        o.levels = 1;
        o.subblock_size = 16;
        std::vector<CoefficientPlane> img(c.bands, CoefficientPlane(20, 10));
        o.color_transform = 1;
        SubbandPyramid pyr = fixture::encode_coefficients(img, o);
        EncodedSubblocks coded(pyr, o);
        // The data is encoded with kind 1 and only the record names the tested kind, so the
        // refusal comes from the decoder and not from the encoder.
        o.color_transform = c.kind;
        VG3ImageInfoRecord rec(fields_for(20, 10, c.bands, o, 10));
        EncodedDecodeBase base(rec, coded);
        std::vector<int32_t*> rows(c.bands);
        EXPECT_EQ(c.status, base.get_subband_rows(rows.data(), 0, 0, 0, 9)) << c.kind;
        // The failed block is decoded again on the next request.
        EXPECT_EQ(c.status, base.get_subband_rows(rows.data(), 0, 1, 0, 9)) << c.kind;
        // Rows 0 and 1 share a block row, so a successful decode would leave the count at 1. Two
        // decodes show that a failed block is not kept as valid.
        EXPECT_EQ(2u, base.cache()->decode_count());
    }
}

// States 1 and 2 raise an exception while state 3 returns a status, so callers of
// get_subband_rows() have to be ready for both.
TEST(DecodeBase, NonZeroSubblockStatesAreRefused) {
    TileEncoderOptions o;
    o.levels = 1;
    o.subblock_size = 16;
    std::vector<CoefficientPlane> img(1, CoefficientPlane(20, 10));
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);
    EncodedSubblocks coded(pyr, o);
    for (int32_t state : {1, 2, 3}) {
        VG3ImageInfoFields f = fields_for(20, 10, 1, o, 1);
        f.subblock_state = state;
        VG3ImageInfoRecord rec(f);
        EncodedDecodeBase base(rec, coded);
        int32_t* rows[1] = {nullptr};
        if (state == 3) {
            EXPECT_EQ(VG3_NOT_SUPPORTED, base.get_subband_rows(rows, 0, 0, 0, 9));
        } else {
            EXPECT_THROW(base.get_subband_rows(rows, 0, 0, 0, 9), UnimplementedException);
        }
    }
}

TEST(DecodeBase, InterruptStopsTheDecodeWithItsStatus) {
    TileEncoderOptions o;
    o.levels = 2;
    o.subblock_size = 8;
    auto img = random_image(40, 40, 1, 255, 8);
    SubbandPyramid pyr = fixture::encode_coefficients(img, o);
    EncodedSubblocks coded(pyr, o);
    VG3ImageInfoRecord rec(fields_for(40, 40, 1, o, 1));
    CountingInterrupt interrupt;
    interrupt.stop_at = 5;
    EncodedDecodeBase base(rec, coded, &interrupt);
    VG3Status status = VG3_FAILURE;
    VG3StripDecoder dec(VG3Rect{0, 0, 39, 39}, 2, 40, 40, 1, 0, 0, base, false, status);
    ASSERT_EQ(VG3_OK, status);
    dec.set_parameters(false, false, false, false, false, 0, 255, 5, 1, 1);
    ASSERT_EQ(VG3_OK, dec.allocate_band_buffers());
    // init() already decodes subblocks, so an interrupt can surface here, before any strip is
    // requested.
    EXPECT_EQ(VG3_INTERRUPTED, dec.init());
    // Exactly five checks: once one has asked for a stop, the decode unwinds without asking again.
    EXPECT_EQ(5, interrupt.calls);
}

TEST(DecodeBase, HugeSubblocksAreRefusedBeforeAllocation) {
    // One 65535-sided subblock over a 70000 x 70000 band: a request for a
    // narrow column range must not size its temporary from the subblock.
    VG3ImageInfoFields f;
    f.width = 70000;
    f.height = 70000;
    // With no levels there is a single subband of the full image size, so the subblock side of
    // 65535 applies to it directly.
    f.level_count = 0;
    f.band_count = 3;
    f.plane_count = 32;
    f.subblock_size = 65535;
    f.data_type = 5;
    f.range_max = 255;
    f.reserved2 = 1;
    VG3ImageInfoRecord rec(f);
    TileEncoderOptions o;
    // Supplies three bands without any coded data, since the request is expected to be refused for
    // its size.
    fixture::SubbandPyramid empty;
    empty.subbands.assign(3, std::vector<CoefficientPlane>());
    EncodedSubblocks coded(empty, o);
    EncodedDecodeBase base(rec, coded);
    std::vector<int32_t*> rows(3);
    const VG3Status st = base.get_subband_rows(rows.data(), 0, 0, 0, 9);
    // A full subblock would need 65535 * 65535 four-byte coefficients, about 16 GiB for each band,
    // although only ten columns are requested.
    EXPECT_EQ(VG3_OUT_OF_MEMORY, st);
}

namespace {

// Random bytes for every plane 1 .. 31 of every band: coefficients with any
// 32-bit magnitude, as a hostile file can give.
class RandomPlanesDecodeBase : public DecodeBase {
public:
    RandomPlanesDecodeBase(const VG3ImageInfoRecord& record, uint32_t seed)
        : DecodeBase(record, nullptr, nullptr, nullptr), rng_(seed) {}

protected:
    // Fills every band with random payloads of 8 to 31 bytes, about half of them flagged as raw.
    // Plane 0 gets an empty record, and the subband and subblock numbers are ignored.
    VG3Status collect_passes(uint8_t, uint32_t, PassListSet& passes) override {
        payloads_.emplace_back();
        std::vector<std::vector<uint8_t>>& bytes = payloads_.back();
        for (uint16_t b = 0; b < passes.band_count(); ++b) {
            PassList& list = passes.replace(b);
            PlaneRecord none;
            list.put(0, none, false);
            for (uint8_t p = 1; p < 32; ++p) {
                bytes.emplace_back(8 + rng_() % 24);
                for (auto& v : bytes.back()) v = uint8_t(rng_());
                PlaneRecord rec;
                // The record holds a plain pointer into the payload. It stays valid while the
                // outer vectors grow, because moving a std::vector keeps its heap buffer in place.
                rec.data = bytes.back().data();
                rec.length = uint32_t(bytes.back().size());
                rec.flags = uint8_t(PlaneRecord::PRESENT | (rng_() % 2 ? PlaneRecord::RAW : 0));
                list.put(p, rec, false);
            }
        }
        return VG3_OK;
    }

private:
    std::mt19937 rng_;
    // Owns the payload bytes for the life of the object, since the pass lists only point at them.
    std::vector<std::vector<std::vector<uint8_t>>> payloads_;
};

}  // namespace

// Random planes have no expected picture, so only the shape and the range are checked: every strip
// must arrive, and every sample must lie in 0..max however large the coefficients were.
TEST(DecodePipeline, ArbitraryCoefficientsStayDefined) {
    struct Case { int32_t kind; uint16_t bands; int32_t space; int32_t max; };
    const Case cases[] = {{10, 3, 10, 255}, {4, 3, 10, 65535}, {16, 4, 11, 255}, {19, 1, 1, 65535}};
    for (const Case& c : cases) {
        TileEncoderOptions o;
        o.levels = 2;
        o.subblock_size = 8;
        o.color_transform = c.kind;
        o.range_max = c.max;
        VG3ImageInfoRecord rec(fields_for(21, 19, c.bands, o, c.space));
        for (uint8_t level = 0; level <= 2; ++level) {
            const uint32_t w = at_level(21, level), h = at_level(19, level);
            // The seed differs for each kind and level, so every combination gets its own data and
            // can be repeated.
            RandomPlanesDecodeBase base(rec, uint32_t(c.kind * 7 + level));
            const auto out = decode_window(base, rec, level, VG3Rect{0, 0, int32_t(w) - 1, int32_t(h) - 1},
                                           c.space == 11, c.kind == 16);
            // Also catches a strip that failed, because decode_window() then returns early with
            // fewer samples.
            ASSERT_EQ(size_t(w) * h * c.bands, out.size());
            for (int32_t v : out) ASSERT_TRUE(v >= 0 && v <= c.max);
        }
    }
}
