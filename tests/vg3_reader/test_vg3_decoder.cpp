// Single-tile files through VG3Reader and VG3Decoder into image buffers,
// against the decoder tool's own output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_transformerRegistry.h"
#include "reader_fixture.h"
#include "vg3_decoder.h"
#include "vg3_file_builder.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;
using namespace Quillmark::test;
using fixture::CoefficientPlane;

namespace {

// Encodes a sample image as a single-tile file. A precision other than 8 takes the wide branch,
// where samples reach only 4095 although the record spans 65535. Band counts other than 1 and 4
// share the three-band color space code.
std::vector<uint8_t> tile_file(uint32_t w, uint32_t h, uint16_t bands, uint8_t precision = 8,
                               uint8_t levels = 3, uint32_t seed = 1) {
    fixture::TileFileOptions o;
    o.coding.levels = levels;
    o.coding.subblock_size = 32;
    o.precision = precision;
    o.color_space = bands == 1 ? 1 : bands == 4 ? 11 : 10;
    // A 16-bit record spans the whole sample range, so the buffer's window
    // maps samples onto themselves and the bytes compare as they are.
    const int32_t max = precision == 8 ? 255 : 4095;
    o.coding.range_max = precision == 8 ? 255 : 65535;
    return fixture::encode_tile_file(fixture::sample_image(w, h, bands, max, seed), o);
}

// The crop of a whole-level decode, with pixels outside it set to `fill`.
Decoded expected_window(const Decoded& level, const Region& region, uint8_t fill) {
    Decoded out;
    out.width = region.width();
    out.height = region.height();
    out.pixel_bytes = level.pixel_bytes;
    out.bytes.assign(size_t(out.width) * out.height * out.pixel_bytes, fill);
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            // Maps a window pixel to its level pixel. For a window starting at -20,-100, pixel
            // 20,100 is level pixel 0,0, and what lies left of or above it is negative and keeps
            // the fill. The sums are 64-bit so that they cannot overflow near the ends of the
            // 32-bit range.
            const int64_t lx = int64_t(region.x0) + x, ly = int64_t(region.y0) + y;
            if (lx < 0 || ly < 0 || lx >= level.width || ly >= level.height) continue;
            std::memcpy(out.bytes.data() + (size_t(y) * out.width + x) * out.pixel_bytes,
                        level.pixel(int32_t(lx), int32_t(ly)), size_t(out.pixel_bytes));
        }
    return out;
}

}  // namespace

TEST(VG3Decoder, WholeLevelsAndWindowsEqualTheToolForAnyStripHeight) {
    struct Case {
        uint32_t w, h;
        uint16_t bands;
        uint8_t precision;
    };
    for (const Case c : {Case{150, 301, 3, 8}, Case{97, 260, 1, 16}, Case{64, 200, 4, 8}}) {
        const std::vector<uint8_t> file = tile_file(c.w, c.h, c.bands, c.precision);
        OpenReader open(file);
        for (int8_t level = 0; level <= 3; ++level) {
            // The level's size as the host sees it.
            const Dimension size = open.reader->dimensions_at_level(level);
            const VG3Rect scene{0, 0, size.width - 1, size.height - 1};
            const Decoded reference = decode_with_tool(file, level, &scene);
            ASSERT_EQ(size.height, reference.height);
            const Region whole(Dimension(reference.width, reference.height));
            for (int strip : {128, 1, 7, 1000}) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " level " << int(level)
                                                << " strip " << strip);
                const Decoded got = decode_with_reader(*open.reader, level, whole, strip);
                EXPECT_EQ(reference.bytes, got.bytes);
            }
            // Windows inside, across the edges and with the clipped scene
            // starting at buffer row 100 (28 rows of the first 128-row strip).
            const std::vector<Region> windows = {
                Region(3, 5, 0, reference.width / 2, reference.height / 2 + 3, 0),
                Region(-20, -100, 0, reference.width + 7, reference.height + 40, 0),
                Region(reference.width - 1, reference.height - 1, 0, reference.width + 2,
                       reference.height + 2, 0)};
            for (const Region& w : windows)
                for (int strip : {128, 5}) {
                    SCOPED_TRACE(testing::Message() << "window " << w.x0 << "," << w.y0 << " level "
                                                    << int(level) << " strip " << strip);
                    EXPECT_EQ(expected_window(reference, w, 0xA5).bytes,
                              decode_with_reader(*open.reader, level, w, strip, 0xA5).bytes);
                }
        }
    }
}

TEST(VG3Decoder, RequestWhollyOutsideDeliversNothingAndRaisesNothing) {
    OpenReader open(tile_file(40, 30, 3));
    // The image covers columns 0 to 39 and rows 0 to 29. The regions start at column 40, end at
    // -1,-1 and start at row 30, so each misses by a single pixel and an off-by-one in the
    // clipping would write into the buffer.
    for (const Region& r : {Region(40, 0, 0, 60, 10, 0), Region(-10, -10, 0, -1, -1, 0),
                            Region(0, 30, 0, 39, 40, 0)}) {
        const Decoded got = decode_with_reader(*open.reader, 0, r, 128, 0x5C);
        EXPECT_EQ(std::vector<uint8_t>(got.bytes.size(), 0x5C), got.bytes);
    }
}

TEST(VG3Decoder, UnsetBufferWindowTakesTheRecordRange) {
    register_transformers();
    OpenReader open(tile_file(16, 16, 3));
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
    buffer.set_region(Region(Dimension(16, 16)));
    buffer.begin_decode();
    // Set once for both decodes: the second begin and decode further down rely on the decoder
    // keeping its region.
    decoder->set_region(Region(Dimension(16, 16)));
    decoder->begin();
    decoder->decode(buffer);
    decoder->end();
    buffer.end_decode();
    // The record of an 8-bit tile spans 0 to 255, which is 256 values, so the width is 256 and the
    // center half of that, 128.
    EXPECT_EQ(256.0f, buffer.source_window_width());
    EXPECT_EQ(128.0f, buffer.source_window_center());

    // A window already set stays.
    ImageBuffer set(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
    set.set_region(Region(Dimension(16, 16)));
    // Both values differ from the 256 and 128 the record would give, so an overwrite by the
    // decoder could not go unnoticed.
    set.set_source_window_width(100.0f);
    set.set_source_window_center(60.0f);
    set.begin_decode();
    decoder->begin();
    decoder->decode(set);
    set.end_decode();
    EXPECT_EQ(100.0f, set.source_window_width());
    EXPECT_EQ(60.0f, set.source_window_center());
}

namespace {

// Reports an interrupt from the first poll on, so the decode has to stop wherever it first asks.
class StopNow : public QM_ProcessCallbacks {
public:
    int32_t report_progress(float) override { return 0; }
    bool is_interrupted() override { return true; }
};

// Expects decode itself to fail with exactly this text. The level, region and begin calls stand
// outside the try block, so an exception from one of them escapes and fails the test instead of
// passing for the expected refusal.
void decode_expecting(const std::vector<uint8_t>& file, int level, int strip_rows,
                      const char* text) {
    SCOPED_TRACE(testing::Message() << "level " << level << " strip " << strip_rows);
    register_transformers();
    OpenReader open(file);
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
    buffer.set_region(Region(Dimension(8, 8)));
    buffer.set_strip_height(strip_rows);
    buffer.begin_decode();
    decoder->set_level(level);
    decoder->set_region(Region(Dimension(8, 8)));
    decoder->begin();
    try {
        decoder->decode(buffer);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(text, e.message());
    }
    // Reached after the exception too, so that the buffer's begin_decode is still paired with its
    // end.
    buffer.end_decode();
}

}  // namespace

TEST(VG3Decoder, RefusalsBecomeKitExceptions) {
    // Coded with the default of 3 levels, so levels 0 to 3 exist and 4 is the first one past them.
    const std::vector<uint8_t> file = tile_file(32, 32, 3);
    // A level beyond the coded levels, and one an 8-bit level cannot hold.
    decode_expecting(file, 4, 128, "[4][2005]Invalid argument passed to function");
    decode_expecting(file, 300, 128, "[4][2005]Invalid argument passed to function");
}

TEST(VG3Decoder, InterruptRequestEndsTheDecodeWithInterrupt) {
    register_transformers();
    OpenReader open(tile_file(64, 64, 3));
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    SharedPtr<QM_ProcessCallbacks> stop;
    stop.reset(new StopNow());
    // Must be in place before decode, the call that is expected to notice the request.
    decoder->set_callbacks(stop);
    ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
    buffer.set_region(Region(Dimension(64, 64)));
    buffer.begin_decode();
    decoder->set_region(Region(Dimension(64, 64)));
    decoder->begin();
    // Checked by type, not by message: a caller can tell a requested stop from a failed decode by
    // catching Interrupt.
    EXPECT_THROW(decoder->decode(buffer), Interrupt);
    buffer.end_decode();
}

TEST(VG3Decoder, RegionTilesDeliverTheRegionFromItsCornerAtEveryLevel) {
    // A 50 x 40 picture whose record keeps a region; with a level offset the
    // region is given at that level (25 x 20 at offset 1). Odd corners, and
    // one region reaching the picture's far edges.
    struct Case { int32_t x0, y0, x1, y1; uint8_t offset; };
    const Case cases[] = {{5, 3, 40, 30, 0}, {7, 9, 49, 39, 0}, {1, 1, 2, 2, 0},
                          {3, 1, 21, 18, 1}, {0, 5, 24, 19, 1}};
    const auto picture = fixture::sample_image(50, 40, 3, 255, 11);
    for (const Case& c : cases) {
        const std::vector<uint8_t> file =
            fixture::encode_region_tile_file(picture, 8, c.x0, c.y0, c.x1, c.y1, c.offset);
        OpenReader open(file);
        ASSERT_EQ(c.x1 - c.x0 + 1, open.reader->width());
        ASSERT_EQ(c.y1 - c.y0 + 1, open.reader->height());
        for (int8_t level = 0; level + c.offset <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "region " << c.x0 << "," << c.y0 << " offset "
                                            << int(c.offset) << " level " << int(level));
            // The level's size as the host sees it.
            const Dimension size = open.reader->dimensions_at_level(level);
            const VG3Rect scene{0, 0, size.width - 1, size.height - 1};
            const Decoded reference = decode_with_tool(file, level, &scene);
            ASSERT_EQ(size.height, reference.height);
            if (level == 0 && c.offset == 0) {
                // Lossless: the tool's strips are the region's pixels.
                for (int32_t y = 0; y < reference.height; ++y)
                    for (int32_t x = 0; x < reference.width; ++x)
                        for (int b = 0; b < 3; ++b)
                            ASSERT_EQ(picture[size_t(b)].at(uint32_t(x + c.x0), uint32_t(y + c.y0)),
                                      reference.pixel(x, y)[b]) << x << "," << y;
            }
            const Region whole(Dimension(reference.width, reference.height));
            for (int strip : {128, 3})
                EXPECT_TRUE(reference.bytes == decode_with_reader(*open.reader, level, whole, strip, 0xA5).bytes)
                    << "strip " << strip;
            if (reference.width < 4 || reference.height < 6) continue;
            for (const Region& w : {Region(1, 3, 0, reference.width / 2, reference.height - 2, 0),
                                    Region(-3, -2, 0, reference.width + 4, reference.height / 2, 0)})
                EXPECT_TRUE(expected_window(reference, w, 0xA5).bytes ==
                            decode_with_reader(*open.reader, level, w, 5, 0xA5).bytes)
                    << "window " << w.x0 << "," << w.y0;
        }
    }
}

TEST(VG3Decoder, RegionsPastThePictureAtTheirLevelEndInAKitErrorWhereTheyCannotBeCovered) {
    // A 50 x 40 picture is 25 x 20 at level offset 1, where the region is
    // given. A region past it cannot be delivered at its full size (nor a
    // magnified region up to its far edges): such a decode must end in a
    // kit error rather than leave buffer pixels as they were; levels the
    // stage does cover decode as the tool does.
    struct Case {
        int32_t x0, y0, x1, y1;
        uint8_t offset;
        std::vector<int> covered;  // the levels from -1 that decode
    };
    const Case cases[] = {{20, 10, 49, 39, 1, {}},        // far past both edges
                          {0, 0, 24, 20, 1, {}},          // a row past the bottom
                          {0, 0, 25, 19, 1, {1, 2}},      // a column past: coarser levels hold it
                          {5, 3, 40, 30, 0, {0, 1, 2, 3}}};  // inside; magnified, one row and column short
    const auto picture = fixture::sample_image(50, 40, 3, 255, 11);
    for (const Case& c : cases) {
        const std::vector<uint8_t> file =
            fixture::encode_region_tile_file(picture, 8, c.x0, c.y0, c.x1, c.y1, c.offset);
        OpenReader open(file);
        for (int level = -1; level + c.offset <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "region " << c.x0 << "," << c.y0 << "," << c.x1 << ","
                                            << c.y1 << " level " << level);
            const Dimension size = open.reader->dimensions_at_level(level);
            const Region whole(size);
            const bool covered = std::find(c.covered.begin(), c.covered.end(), level) != c.covered.end();
            if (!covered) {
                for (int strip : {128, 3})
                    EXPECT_THROW(decode_with_reader(*open.reader, level, whole, strip, 0xA5), Exception)
                        << "strip " << strip;
                continue;
            }
            const VG3Rect scene{0, 0, size.width - 1, size.height - 1};
            const Decoded reference = decode_with_tool(file, int8_t(level), &scene);
            ASSERT_EQ(size.height, reference.height);
            for (uint8_t fill : {0x00, 0xFF})
                EXPECT_TRUE(reference.bytes == decode_with_reader(*open.reader, level, whole, 3, fill).bytes)
                    << "fill " << int(fill);
        }
    }
}
