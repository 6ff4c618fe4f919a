/*
 * Checks how a RasterView finds pixels in a block of memory that the caller owns. Rows lie a
 * stride in bytes apart, and pixels a step in samples apart. A forward walk runs from first_row to
 * end_row and, within each row, from begin to end; a backward walk uses cursors that stop at a
 * before-first position. Expected addresses are worked out by hand from the block, so they don't
 * depend on the view's own arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qm_exception.h"
#include "qm_rasterView.h"

namespace Quillmark {
namespace {

// Gives a three-band format of the given sample type. It returns by value, so a test can change
// the order or interleave of its own copy.
PixelProperties rgb(int32_t sample_type) { return PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), sample_type); }

TEST(RasterView, SixteenBitAddressing) {
    std::vector<uint16_t> block(24);  // 2 rows of 24 bytes
    // Four pixels of three 2-byte samples fill the 24-byte stride exactly. The step counts
    // samples, so it is 3 and not 6.
    const RasterView<uint16_t> view(block.data(), Dimension(4, 2), 24, rgb(SAMPLE_UINT16));
    EXPECT_EQ(view.step(), 3);
    RowIterator<uint16_t> row = view.first_row();
    EXPECT_EQ(row.base(), block.data());
    row.next_row();
    EXPECT_EQ(reinterpret_cast<uint8_t*>(row.base()) - reinterpret_cast<uint8_t*>(block.data()), 24);
    EXPECT_EQ(row.pixels().end() - row.pixels().base(), 12);
    // One row is 12 samples, and two pixels of three samples add 6.
    EXPECT_EQ(view.pixel_address(2, 1), block.data() + 12 + 6);
    EXPECT_EQ(view.last_row().base(), block.data() + 12);

    // With interleave 1, neighbouring pixels of a band are one sample apart, so the step falls
    // from 3 to 1.
    PixelProperties planar = rgb(SAMPLE_UINT16);
    planar.set_interleave(1);
    EXPECT_EQ(RasterView<uint16_t>(block.data(), Dimension(4, 2), 24, planar).step(), 1);
}

TEST(RasterView, RowStridesMustBeWholeSamples) {
    std::vector<float> block(64);
    // A stride that splits a sample would misalign the following rows: 26 is no multiple of 4, and
    // 13 below is no multiple of 2.
    EXPECT_THROW(RasterView<float>(block.data(), Dimension(2, 2), 26, rgb(SAMPLE_FLOAT32)), InvalidArgumentException);
    EXPECT_THROW(RasterView<uint16_t>(reinterpret_cast<uint16_t*>(block.data()), Dimension(2, 2), 13,
                                      rgb(SAMPLE_UINT16)),
                 InvalidArgumentException);
    // -24 is a whole number of floats, so here it is the sign that gets the stride refused.
    EXPECT_THROW(RasterView<float>(block.data(), Dimension(2, 2), -24, rgb(SAMPLE_FLOAT32)), InvalidArgumentException);
    // Padding is allowed: a row needs 24 bytes, and 28 leaves room for one spare float.
    EXPECT_NO_THROW(RasterView<float>(block.data(), Dimension(2, 2), 28, rgb(SAMPLE_FLOAT32)));
    std::vector<uint8_t> bytes(64);
    EXPECT_NO_THROW(RasterView<uint8_t>(bytes.data(), Dimension(2, 2), 7, rgb(SAMPLE_UINT8)));
}

// Walks a view as its users do and writes band i of each pixel through the
// band order; padding between rows must stay untouched.
TEST(RasterView, IterationReachesEveryPixelThroughTheBandOrder) {
    // Each row has 9 bytes of pixels and 2 of padding. The fill value 0xEE is 238, while the
    // largest value written is 3 * 50 + 2 * 10 + 2 = 172, so a stray write into the padding would
    // show.
    const int32_t width = 3, height = 4, stride = 11;
    std::vector<uint8_t> block(static_cast<size_t>(stride) * height, 0xEE);
    PixelProperties bgr = rgb(SAMPLE_UINT8);
    const int32_t reversed[] = {2, 1, 0};
    bgr.set_band_order(reversed);
    const RasterView<uint8_t> view(block.data(), Dimension(width, height), stride, bgr);

    int32_t y = 0;
    for (RowIterator<uint8_t> row = view.first_row(); row != view.end_row(); row.next_row(), ++y) {
        int32_t x = 0;
        const PixelRange<uint8_t>& run = row.pixels();
        for (uint8_t* p = run.begin(); p != run.end(); p += run.step(), ++x) {
            for (int32_t band = 0; band < 3; ++band)
                p[view.pixel_properties().band_order(band)] = static_cast<uint8_t>(y * 50 + x * 10 + band);
        }
        EXPECT_EQ(x, width);
    }
    EXPECT_EQ(y, height);
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 0; x < width; ++x) {
            // Reads back by plain offsets instead of through the view. Band 0 sits in byte 2 and
            // band 2 in byte 0, so pixel 1 of row 2 lies in memory as 112, 111, 110.
            const uint8_t* p = block.data() + r * stride + x * 3;
            EXPECT_EQ(p[0], r * 50 + x * 10 + 2);
            EXPECT_EQ(p[2], r * 50 + x * 10 + 0);
        }
        EXPECT_EQ(block[static_cast<size_t>(r * stride + 9)], 0xEE);
        EXPECT_EQ(block[static_cast<size_t>(r * stride + 10)], 0xEE);
    }
}

TEST(RasterView, BackwardPositionsFormNoAddressBeforeTheBlock) {
    std::vector<float> block(6, 0.0f);
    const RasterView<float> view(block.data(), Dimension(2, 1), 24, rgb(SAMPLE_FLOAT32));
    // The position before the first row is told by its number, -1, and has an empty run. Forming a
    // pointer below the block would be undefined in C++ even if it were never read.
    EXPECT_EQ(view.before_first_row().row(), -1);
    EXPECT_EQ(view.before_first_row().pixels().count(), 0);
    EXPECT_EQ(view.end_row().pixels().count(), 0);

    // Walking a row backwards with cursors ends at the before-first index.
    const PixelRange<float> run = view.first_row().pixels();
    run.pixel(1)[0] = 2.0f;
    run.pixel(0)[0] = 1.0f;
    float sum = 0.0f;
    int32_t visited = 0;
    // Visits pixel 1 and then pixel 0, adding band 0 of each: 2 + 1 = 3.
    for (PixelCursor<float> c = run.last(); c != run.before_first(); --c, ++visited) sum += c[0];
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(sum, 3.0f);

    // An empty view: first row is the end row, and its runs are empty.
    const RasterView<float> empty(block.data(), Dimension(0, 0), 0, rgb(SAMPLE_FLOAT32));
    EXPECT_TRUE(empty.first_row() == empty.end_row());
    EXPECT_EQ(empty.last_row().pixels().count(), 0);

    // A default view has null data but can still be asked for its first row, which holds no
    // pixels.
    const RasterView<uint8_t> none;
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.first_row().pixels().count(), 0);
}

// A const element type lets a view cover a const block. With one pixel per 6-byte row, element 2
// of the second row is the sixth sample.
TEST(RasterView, ReadOnlyViews) {
    const std::vector<uint16_t> block = {1, 2, 3, 4, 5, 6};
    const RasterView<const uint16_t> view(block.data(), Dimension(1, 2), 6, rgb(SAMPLE_UINT16));
    RowIterator<const uint16_t> row = view.first_row();
    row.next_row();
    EXPECT_EQ(row.pixels().begin()[2], 6);
}

}  // namespace
}  // namespace Quillmark
