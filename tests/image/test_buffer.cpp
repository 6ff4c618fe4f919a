/*
 * Checks how decoded pixels reach an ImageBuffer. Format and region fix its size, begin_decode()
 * prepares the memory and the first strip, import_pixels() converts blocks placed relative to the
 * current strip, next_strip() moves on and end_decode() closes the run. Along the way a no-data
 * pixel may fill strips and an overlay may be stamped on them. Tests that convert pixels use the
 * Buffer fixture, which registers the converters first. The last test covers the reference-counted
 * holders by themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_overlayRaster.h"
#include "qm_sharedPtr.h"
#include "qm_transformerRegistry.h"

namespace Quillmark {
namespace {

// A std::string must not be built from a null pointer, so an exception without text gives "".
std::string message_of(const Exception& e) { return e.message() ? e.message() : ""; }

PixelProperties format_of(int kind, int bands, int sample_type)
{
    return PixelProperties(0, ColorSpace(kind, bands), sample_type);
}
PixelProperties rgb8() { return format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT8); }
PixelProperties gray8() { return format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT8); }
PixelProperties gray16() { return format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT16); }

// Region bounds are inclusive, hence the - 1. A height of 0 gives y1 = -1, which is an empty
// region.
Region sized(int w, int h) { return Region::make(0, 0, 0, w - 1, h - 1, 0); }

// SetUp() runs before each TEST_F, so these tests do not depend on another test having registered
// the converters.
class Buffer : public ::testing::Test {
protected:
    void SetUp() override { register_transformers(); }
};

// The stride is the row's pixel bytes rounded up to the alignment, and the size is stride times
// height. Ten RGB pixels take 30 bytes, which alignment 4 makes 32, and three rows take 96. Five
// pixels of 16-bit RGB also take 30 bytes, and alignment 8 gives 32.
TEST(BufferLayout, RowStrideAndDataSizeFollowFormatAndAlignment)
{
    struct Case {
        PixelProperties format;
        int alignment, width, height, stride, size;
    };
    const Case cases[] = {
        {rgb8(), 4, 10, 3, 32, 96},
        {rgb8(), 1, 10, 3, 30, 90},
        {rgb8(), 0, 10, 3, 30, 90},  // alignment below 1 counts as 1
        {format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16), 8, 5, 2, 32, 64},
        {format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_FLOAT32), 16, 3, 4, 16, 64},
        {rgb8(), 4, 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        PixelProperties format = c.format;
        format.set_row_alignment(c.alignment);
        ImageBuffer buffer(format);
        buffer.set_region(sized(c.width, c.height));
        EXPECT_EQ(buffer.compute_row_stride(), c.stride);
        EXPECT_EQ(buffer.compute_data_size(), c.size);
        EXPECT_EQ(buffer.data_size(), c.size);
    }
}

TEST(BufferLayout, SizesBeyondAnIntAreRefusedBeforeAnyAllocation)
{
    ImageBuffer wide(rgb8());
    // 2^30 pixels of 3 bytes make 3 GiB, so a single row is already more than an int can count.
    wide.set_region(sized(1 << 30, 1));
    try {
        wide.compute_row_stride();
        FAIL() << "row stride of 3 GiB accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2095]Memory allocation error.");
    }
    ImageBuffer big(rgb8());
    // Here the row fits, with 65536 x 3 = 196608 bytes; it is the product with 32768 rows that
    // goes too far.
    big.set_region(sized(1 << 16, 1 << 15));  // 6 GiB
    EXPECT_THROW(big.begin_decode(), Exception);
    // A refused begin_decode() must leave the buffer idle and without a block.
    EXPECT_FALSE(big.decoding());
    EXPECT_EQ(big.data(), nullptr);

    ImageBuffer negative(rgb8());
    // x from 0 to -5 is a width of -4. That is a geometry error and not a memory error, unlike the
    // sizes above.
    negative.set_region(Region::make(0, 0, 0, -5, 3, 0));
    EXPECT_THROW(negative.compute_row_stride(), GeometryException);
}

// The strip height is left at its default, which the expected regions show to be 128: 300 rows
// split into 128, 128 and the remaining 44.
TEST(BufferStrips, StripsCoverTheRegionInStepsOfTheStripHeight)
{
    ImageBuffer buffer(rgb8());
    buffer.set_region(sized(7, 300));
    buffer.begin_decode();
    std::vector<Region> strips;
    while (buffer.has_strip()) {
        strips.push_back(buffer.strip_region());
        buffer.next_strip();
    }
    buffer.end_decode();
    const std::vector<Region> expected = {Region::make(0, 0, 0, 6, 127, 0),
                                          Region::make(0, 128, 0, 6, 255, 0),
                                          Region::make(0, 256, 0, 6, 299, 0)};
    EXPECT_EQ(strips, expected);
}

TEST(BufferStrips, EmptyRegionHasNoStripAndStripHeightBelowOneTakesItAll)
{
    ImageBuffer empty(rgb8());
    empty.set_region(sized(7, 0));
    empty.begin_decode();
    // Starting a decode of an empty region is allowed; the loop over strips then has nothing to
    // do.
    EXPECT_FALSE(empty.has_strip());
    empty.end_decode();

    ImageBuffer whole(rgb8());
    whole.set_region(sized(4, 500));
    // A height below 1 means no division, so all 500 rows form one strip.
    whole.set_strip_height(0);
    whole.begin_decode();
    EXPECT_EQ(whole.strip_region(), sized(4, 500));
    // After the last strip the next region is empty, which inclusive bounds express as y1 = y0 -
    // 1.
    EXPECT_EQ(whole.next_strip_region().y1 - whole.next_strip_region().y0 + 1, 0);
    whole.next_strip();
    EXPECT_FALSE(whole.has_strip());
    whole.end_decode();
}

TEST(BufferMemory, OwnedBlockIsAllocatedFreedAndDetachable)
{
    ImageBuffer buffer(rgb8());
    buffer.set_region(sized(10, 3));
    buffer.compute_row_stride();
    EXPECT_EQ(buffer.compute_data_size(), 90);
    // Computing the sizes allocates nothing; the block comes with begin_decode().
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.begin_decode();
    EXPECT_TRUE(buffer.owns_data());
    EXPECT_NE(buffer.data(), nullptr);
    // data_size() no longer reports the 90 bytes once a decode has begun, so a caller who needs
    // the size has to take it before.
    EXPECT_EQ(buffer.data_size(), 0);  // during a decode
    buffer.end_decode();
    EXPECT_EQ(buffer.data_size(), 0);  // after a completed one
    // Detaching passes ownership to the caller, who must release the block with delete[]. The
    // buffer forgets it, so a second call returns null.
    uint8_t* block = buffer.detach_data();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_FALSE(buffer.owns_data());
    EXPECT_EQ(buffer.detach_data(), nullptr);
    delete[] block;
}

TEST(BufferMemory, BorrowedBlockIsNeverFreedNorDetached)
{
    // The decode below has neither an import nor a no-data pixel, so nothing may write over the
    // 0xAB pattern.
    std::vector<uint8_t> memory(90, 0xAB);
    {
        // The inner scope destroys the buffer before the last check, so the memory is looked at
        // after the destructor has run.
        ImageBuffer buffer(rgb8(), memory.data());
        buffer.set_region(sized(10, 3));
        buffer.begin_decode();
        buffer.end_decode();
        EXPECT_FALSE(buffer.owns_data());
        EXPECT_EQ(buffer.detach_data(), nullptr);
        EXPECT_EQ(buffer.data(), memory.data());
    }
    EXPECT_EQ(memory[0], 0xAB);  // still ours, untouched
}

TEST_F(Buffer, LaterLargerDecodeReallocatesAnOwnedBlockAndRefusesABorrowedOne)
{
    ImageBuffer owned(gray8());
    owned.set_region(sized(4, 4));
    owned.begin_decode();
    owned.end_decode();
    // Grows from 16 to 1600 bytes, more than the block of the first decode can hold.
    owned.set_region(sized(40, 40));
    owned.begin_decode();
    std::vector<uint8_t> row(40, 9);
    while (owned.has_strip()) {
        // Bounds are inclusive, so the strip's last row is y1 - y0. Rows passed to import_pixels()
        // count from the top of the strip, not of the buffer.
        const Region& s = owned.strip_region();
        for (int y = 0; y <= s.y1 - s.y0; ++y)
            owned.import_pixels(row.data(), Dimension(40, 1), 40, gray8(), Point(0, y, 0));
        owned.next_strip();
    }
    owned.end_decode();
    EXPECT_EQ(owned.pixel_address(39, 39)[0], 9);

    // The buffer receives a pointer without a length, so the 16 bytes of its first decode serve as
    // the limit. 2 x 2 needs 4 bytes and fits; 5 x 4 needs 20 and is refused.
    std::vector<uint8_t> memory(16);
    ImageBuffer borrowed(gray8(), memory.data());
    borrowed.set_region(sized(4, 4));
    borrowed.begin_decode();
    borrowed.end_decode();
    borrowed.set_region(sized(2, 2));  // smaller is fine
    borrowed.begin_decode();
    borrowed.end_decode();
    borrowed.set_region(sized(5, 4));
    EXPECT_THROW(borrowed.begin_decode(), Exception);
    EXPECT_FALSE(borrowed.decoding());
}

TEST_F(Buffer, ImportConvertsIntoTheBufferFormatAtTheStripOffset)
{
    ImageBuffer buffer(rgb8());
    buffer.set_region(sized(6, 300));
    buffer.begin_decode();
    buffer.next_strip();  // rows 128..255
    const uint16_t source[4] = {0x1000, 0x2000, 0x3000, 0xFF00};
    // The destination is relative to the strip, so its row 5 is buffer row 128 + 5 = 133. The
    // source stride is in bytes: two 16-bit pixels make 4.
    buffer.import_pixels(source, Dimension(2, 2), 4, gray16(), Region::make(3, 5, 0, 4, 6, 0));
    buffer.end_decode();
    // Going from 16 to 8 bits keeps the high byte, so 0x1000 becomes 0x10, and the grey value is
    // repeated in all three bands.
    const int expect[4] = {0x10, 0x20, 0x30, 0xFF};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(buffer.pixel_address(3 + x, 133 + y)[b], expect[y * 2 + x]);
    // The pixel just left of the block was not imported and must still be 0.
    EXPECT_EQ(buffer.pixel_address(2, 133)[0], 0);
}

TEST_F(Buffer, ImportedBlockIsClippedToTheBuffer)
{
    // A guard band around the borrowed block shows any write outside it.
    std::vector<uint8_t> memory(64 + 5 * 5 + 64, 0xEE);
    // The block lies between two guards of 64 bytes each and is cleared, so its 25 bytes differ
    // from the 0xEE around them.
    uint8_t* block = memory.data() + 64;
    std::memset(block, 0, 25);
    ImageBuffer buffer(gray8(), block);
    buffer.set_region(sized(5, 5));
    buffer.set_strip_height(2);
    buffer.begin_decode();
    // Clipping goes by the whole buffer and not by the strip: the import below also reaches rows
    // 0, 1 and 4, which lie outside the current strip.
    buffer.next_strip();  // rows 2..3
    std::vector<uint8_t> source(10 * 10);
    for (int i = 0; i < 100; ++i)
        source[i] = static_cast<uint8_t>(i);
    // 10 x 10 at (-3, -4) relative to the strip: buffer rows 0..4 take
    // source rows 2..6, columns 0..4 take source columns 3..7.
    buffer.import_pixels(source.data(), Dimension(10, 10), 10, gray8(), Point(-3, -4, 0));
    // Wholly outside: nothing happens.
    buffer.import_pixels(source.data(), Dimension(10, 10), 10, gray8(), Point(20, 0, 0));
    buffer.end_decode();
    // Each source byte equals row * 10 + column, so the value tells where it came from: buffer
    // pixel (0, 0) must hold 23 and pixel (4, 4) must hold 67.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(block[y * 5 + x], (y + 2) * 10 + x + 3) << x << "," << y;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(memory[i], 0xEE);
        EXPECT_EQ(memory[64 + 25 + i], 0xEE);
    }
}

// Counts the converters it makes; filed under a user-defined code no other
// test uses, and otherwise a band copy.
int g_made = 0;
// Serves the pair of code 60001 with itself and leaves the real work to a BandCopyFactory, so the
// count is the one thing it adds.
class CountingFactory : public TransformerFactory {
public:
    int destination_color_space() const override { return 60001; }
    int source_color_space() const override { return 60001; }
    Transformer* create_instance(const PixelProperties& d, const PixelProperties& s) override
    {
        ++g_made;
        return band_copy_.create_instance(d, s);
    }

private:
    BandCopyFactory band_copy_;
};

TEST_F(Buffer, OneConverterServesADecodeUntilTheStripFormatChanges)
{
    // The test does not delete the factory, because the registry goes on using the pointer.
    TransformerRegistry::register_factory(new CountingFactory());
    // The counter is global, so it is cleared here to make the test independent of earlier runs in
    // the same process.
    g_made = 0;
    PixelProperties own = format_of(60001, 1, SAMPLE_UINT8);
    PixelProperties strips = format_of(60001, 1, SAMPLE_UINT8);
    ImageBuffer buffer(own);
    // 300 rows make three strips of the default height, so the loop imports three times and a
    // converter made for each strip would give a count of 3.
    buffer.set_region(sized(2, 300));
    buffer.begin_decode();
    const uint8_t two[2] = {1, 2};
    while (buffer.has_strip()) {
        buffer.import_pixels(two, Dimension(2, 1), 2, strips, Point(0, 0, 0));
        buffer.next_strip();
    }
    EXPECT_EQ(g_made, 1);
    buffer.end_decode();
    buffer.begin_decode();
    buffer.import_pixels(two, Dimension(2, 1), 2, strips, Point(0, 0, 0));
    EXPECT_EQ(g_made, 2);  // a new decode, a new converter

    // Same code, another sample type: the kept converter would misread it.
    PixelProperties wide = format_of(60001, 1, SAMPLE_UINT16);
    // As bytes these samples would read differently; converted properly, 0x0100 gives 1 and 0xFF00
    // gives 0xFF.
    const uint16_t samples[2] = {0x0100, 0xFF00};
    buffer.import_pixels(samples, Dimension(2, 1), 4, wide, Point(0, 1, 0));
    EXPECT_EQ(g_made, 3);
    buffer.end_decode();
    // Row 0 still holds the first import of this decode; the change of converter affects row 1
    // alone.
    EXPECT_EQ(buffer.pixel_address(1, 0)[0], 2);
    EXPECT_EQ(buffer.pixel_address(0, 1)[0], 1);
    EXPECT_EQ(buffer.pixel_address(1, 1)[0], 0xFF);
}

// The buffer's windows and table reach the converter of every import: the
// result equals a converter driven directly with the same settings.
TEST_F(Buffer, ImportHandsItsWindowsAndTableToTheConverter)
{
    // The samples run from 700 to 1255. The window of 400 around 900 reaches from 700 to 1100, so
    // the ramp covers values inside it and others above it.
    std::vector<uint16_t> wide(16);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<uint16_t>(700 + 37 * i);
    ImageBuffer windowed(gray8());
    windowed.set_region(sized(16, 1));
    windowed.set_source_window_width(400.0f);
    windowed.set_source_window_center(900.0f);
    windowed.set_destination_window_width(128.0f);
    windowed.begin_decode();
    windowed.import_pixels(wide.data(), Dimension(16, 1), 32, gray16(), Point(0, 0, 0));
    windowed.end_decode();

    // The second path uses the registry directly and gets the same three window settings.
    // create_transformer() returns a pointer that the caller owns.
    std::unique_ptr<Transformer> direct(TransformerRegistry::create_transformer(gray8(), gray16()));
    ASSERT_NE(direct, nullptr);
    std::vector<uint8_t> expected(16, 0);
    direct->set_source_window_width(400.0f);
    direct->set_source_window_center(900.0f);
    direct->set_destination_window_width(128.0f);
    direct->set_source_buffer(wide.data(), Dimension(16, 1), 32, gray16());
    direct->set_destination_buffer(expected.data(), Dimension(16, 1), 16, gray8());
    direct->transform();
    EXPECT_EQ(std::vector<uint8_t>(windowed.data(), windowed.data() + 16), expected);
    // Guards the comparison above: two results that were the same constant would be equal as well.
    EXPECT_NE(expected.front(), expected.back());

    // A buffer of palette indices receives the nearest entry of each pixel.
    const uint8_t entries[3][3] = {{0, 0, 0}, {200, 10, 10}, {10, 10, 200}};
    const LookupTable palette(ColorSpace(COLOR_SPACE_RGB, 3), 3, SAMPLE_UINT8, entries);
    // Palette indices are described as RGB with one sample per pixel, with all three bands
    // pointing at sample 0. A pixel then takes one byte.
    PixelProperties indices = rgb8();
    const int32_t first[3] = {0, 0, 0};
    indices.set_band_order(first);
    indices.set_sample_count(1);
    ImageBuffer indexed(indices);
    indexed.set_region(sized(3, 1));
    indexed.set_destination_lut(palette);
    indexed.begin_decode();
    // By squared distance, (12, 9, 190) is 105 from entry 2, (1, 2, 3) is 14 from entry 0 and
    // (180, 30, 0) is 900 from entry 1, which gives the indices 2, 0, 1.
    const uint8_t rgb[9] = {12, 9, 190, 1, 2, 3, 180, 30, 0};
    indexed.import_pixels(rgb, Dimension(3, 1), 9, rgb8(), Point(0, 0, 0));
    indexed.end_decode();
    const uint8_t expected_indices[3] = {2, 0, 1};
    EXPECT_EQ(std::memcmp(indexed.data(), expected_indices, 3), 0);
}

// Grey and 16-bit RGB blocks follow each other within one strip, so each needs its own converter.
// The second stride is 2 pixels x 3 bands x 2 bytes = 12.
TEST_F(Buffer, TwoSourceFormatsInOneStripBothLandRight)
{
    ImageBuffer buffer(rgb8());
    buffer.set_region(sized(2, 2));
    buffer.begin_decode();
    const uint8_t grey[2] = {10, 20};
    buffer.import_pixels(grey, Dimension(2, 1), 2, gray8(), Point(0, 0, 0));
    const uint16_t rgb[6] = {0x0100, 0x0200, 0x0300, 0x0400, 0x0500, 0x0600};
    buffer.import_pixels(rgb, Dimension(2, 1), 12, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16),
                         Point(0, 1, 0));
    buffer.end_decode();
    const uint8_t expected[12] = {10, 10, 10, 20, 20, 20, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(buffer.data(), expected, 12), 0);
}

TEST_F(Buffer, MissingConverterAndUnpreparedBufferAreReported)
{
    ImageBuffer buffer(gray8());
    buffer.set_region(sized(2, 2));
    const uint8_t cmyk[4] = {0, 0, 0, 0};
    // A decode can begin without any converter; the missing one is reported by the import that
    // needs it.
    buffer.begin_decode();
    try {
        buffer.import_pixels(cmyk, Dimension(1, 1), 4, format_of(COLOR_SPACE_CMYK, 4, SAMPLE_UINT8),
                             Point(0, 0, 0));
        FAIL() << "CMYK into Grayscale accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2395]No transformer registered.");
    }
    // After a failed import the decode is still open and has to be ended.
    buffer.end_decode();

    // Grey into grey has a converter, so the exception here comes from the missing begin_decode()
    // and not from the formats.
    ImageBuffer idle(gray8());
    idle.set_region(sized(2, 2));
    const uint8_t g = 5;
    EXPECT_THROW(idle.import_pixels(&g, Dimension(1, 1), 1, gray8(), Point(0, 0, 0)),
                 NullPointerException);
}

// Five rows at strip height 2 make strips of 2, 2 and 1. No pixels are imported, so all bytes
// checked come from the fill, including those of the short last strip.
TEST_F(Buffer, NoDataPixelFillsEveryStripInTheBufferBandOrder)
{
    PixelProperties bgr = rgb8();
    const int32_t order[3] = {2, 1, 0};
    // Sample 0 holds band 2, so the RGB pixel 10, 20, 30 has to be stored as 30, 20, 10.
    bgr.set_band_order(order);
    ImageBuffer buffer(bgr);
    buffer.set_region(sized(3, 5));
    buffer.set_strip_height(2);
    const uint8_t rgb[3] = {10, 20, 30};
    buffer.set_no_data_pixel(PixelValue(rgb, rgb8(), kUnsetWindowWidth, 0.0f));
    buffer.begin_decode();
    int strips = 0;
    while (buffer.has_strip()) {
        ++strips;
        buffer.next_strip();
    }
    buffer.end_decode();
    EXPECT_EQ(strips, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = buffer.pixel_address(x, y);
            EXPECT_EQ(p[0], 30);
            EXPECT_EQ(p[1], 20);
            EXPECT_EQ(p[2], 10);
        }
}

TEST_F(Buffer, NoDataPixelOfAnotherFormatIsConvertedFirst)
{
    ImageBuffer buffer(rgb8());
    buffer.set_region(sized(2, 1));
    const uint16_t wide[3] = {0x1000, 0x2000, 0xFF00};
    buffer.set_no_data_pixel(
        PixelValue(wide, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16), kUnsetWindowWidth, 0.0f));
    buffer.begin_decode();
    // begin_decode() replaces the stored pixel with one in the buffer's format, so the getter
    // returns the converted pixel from here on.
    EXPECT_EQ(buffer.no_data_pixel().pixel_properties().sample_type(), SAMPLE_UINT8);
    buffer.end_decode();
    // The single strip is filled although next_strip() is not called.
    const uint8_t expected[6] = {0x10, 0x20, 0xFF, 0x10, 0x20, 0xFF};
    EXPECT_EQ(std::memcmp(buffer.data(), expected, 6), 0);

    // No converter from CMYK to Grayscale: the pixel's own error.
    ImageBuffer grey(gray8());
    grey.set_region(sized(1, 1));
    const uint8_t ink[4] = {1, 2, 3, 4};
    grey.set_no_data_pixel(PixelValue(ink, format_of(COLOR_SPACE_CMYK, 4, SAMPLE_UINT8),
                                      kUnsetWindowWidth, 0.0f));
    try {
        // The pixel is converted while the decode starts, so a missing converter stops
        // begin_decode() itself and the buffer stays idle.
        grey.begin_decode();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2211]Cannot find transformer for CMYK to Grayscale.");
    }
    EXPECT_FALSE(grey.decoding());
}

TEST_F(Buffer, NoDataFillRefusesSampleTypesItCannotWrite)
{
    PixelProperties odd = gray8();
    odd.set_sample_type(11);
    ImageBuffer buffer(odd);
    buffer.set_region(sized(1, 1));
    // Pixel and buffer share the odd format, so no conversion is needed and the refusal concerns
    // the sample type, as the different message shows.
    PixelValue pixel(odd);
    pixel.set_data(nullptr);
    buffer.set_no_data_pixel(pixel);
    try {
        buffer.begin_decode();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2397]Invalid properties.");
    }
}

// Right and bottom anchors put the overlay at 10 - 3 = 7 and 8 - 2 = 6. Centring leaves 7 spare
// columns, and the half is rounded up to 4. Unknown anchors such as 0 and 99 count as bottom
// right.
TEST(BufferOverlay, PlacementFollowsTheAnchor)
{
    struct Case {
        int anchor, x, y;
    };
    // Region 10 x 8, overlay 3 x 2.
    const Case cases[] = {{ANCHOR_CENTER, 4, 3}, {ANCHOR_LEFT, 0, 3},        {ANCHOR_RIGHT, 7, 3},
                          {ANCHOR_TOP_LEFT, 0, 0}, {ANCHOR_TOP, 4, 0},        {ANCHOR_TOP_RIGHT, 7, 0},
                          {ANCHOR_BOTTOM_LEFT, 0, 6}, {ANCHOR_BOTTOM, 4, 6}, {ANCHOR_BOTTOM_RIGHT, 7, 6},
                          {0, 7, 6},             {99, 7, 6}};
    for (const Case& c : cases) {
        SharedBuffer pixels;
        pixels.allocate(6);
        ImageBuffer buffer(gray8());
        buffer.set_region(sized(10, 8));
        buffer.set_overlay(OverlayRaster(pixels, gray8(), Dimension(3, 2), 3), c.anchor);
        buffer.begin_decode();
        // The placement is available once the decode has begun. Its bounds are inclusive, so 3
        // columns end at x + 2.
        EXPECT_EQ(buffer.overlay_placement(), Region::make(c.x, c.y, 0, c.x + 2, c.y + 1, 0))
            << "anchor " << c.anchor;
        buffer.end_decode();
    }
}

TEST_F(Buffer, OverlayIsStampedAtItsOwnSampleSize)
{
    // A 16-bit overlay wider than the buffer, anchored bottom right: the
    // visible part starts two overlay pixels in, which a one-byte step
    // would address wrongly.
    SharedBuffer pixels;
    uint16_t* o = reinterpret_cast<uint16_t*>(pixels.allocate(6 * 2 * 2));
    // The values sit in the high byte, so the 8-bit result of pixel i is simply i + 1.
    for (int i = 0; i < 12; ++i)
        o[i] = static_cast<uint16_t>((i + 1) << 8);
    ImageBuffer buffer(gray8());
    buffer.set_region(sized(4, 3));
    // The overlay covers rows 1 and 2, which fall into different strips, so it has to be stamped
    // in two parts.
    buffer.set_strip_height(2);
    buffer.set_overlay(OverlayRaster(pixels, gray16(), Dimension(6, 2), 12), ANCHOR_BOTTOM_RIGHT);
    buffer.begin_decode();
    // Six columns in a buffer of four start at 4 - 6 = -2, so the placement is kept unclipped and
    // may be negative.
    EXPECT_EQ(buffer.overlay_placement(), Region::make(-2, 1, 0, 3, 2, 0));
    while (buffer.has_strip())
        buffer.next_strip();
    buffer.end_decode();
    // Row 0 lies above the overlay. Rows 1 and 2 lose the first two overlay pixels each, leaving 3
    // to 6 and 9 to 12.
    const uint8_t expected[12] = {0, 0, 0, 0, 3, 4, 5, 6, 9, 10, 11, 12};
    EXPECT_EQ(std::memcmp(buffer.data(), expected, 12), 0);
}

TEST_F(Buffer, MissingOverlayConverterIsAnError)
{
    SharedBuffer pixels;
    pixels.allocate(4);
    ImageBuffer buffer(gray8());
    buffer.set_region(sized(2, 2));
    buffer.set_overlay(OverlayRaster(pixels, format_of(COLOR_SPACE_CMYK, 4, SAMPLE_UINT8),
                                     Dimension(1, 1), 4),
                       ANCHOR_TOP_LEFT);
    buffer.begin_decode();
    try {
        // Stamping happens when a strip is finished, so the missing converter shows here and not
        // in begin_decode().
        buffer.next_strip();
        FAIL() << "overlay skipped without a converter";
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2395]No transformer registered.");
    }
    buffer.end_decode();
}

TEST(BufferOverlay, RasterRefusesBytesTooFewForItsSize)
{
    SharedBuffer pixels;
    pixels.allocate(11);
    // Two rows of 6 bytes need 12, one more than there are.
    EXPECT_THROW(OverlayRaster(pixels, gray16(), Dimension(3, 2), 6), GeometryException);
    // A stride of 4 is shorter than a row of three 16-bit pixels, which takes 6 bytes.
    EXPECT_THROW(OverlayRaster(pixels, gray16(), Dimension(3, 2), 4), GeometryException);
    // The last row needs its pixels but no padding: 6 + 2 x 2 = 10 bytes fit into 11, although two
    // full strides would not. Pixel (1, 1) is then at 6 + 2 = 8.
    OverlayRaster fits(pixels, gray16(), Dimension(2, 2), 6);
    EXPECT_EQ(fits.pixel_address(1, 1) - fits.pixel_address(0, 0), 8);
}

TEST(SharedHolders, CountsFollowResetAssignAndRelease)
{
    // Keeps alive equal to the number of existing objects, so the test sees when a holder really
    // deletes one.
    struct Tracked {
        explicit Tracked(int& alive) : alive_(alive) { ++alive_; }
        virtual ~Tracked() { --alive_; }
        int& alive_;
    };
    int alive = 0;
    SharedPtr<Tracked> a(new Tracked(alive));
    SharedPtr<Tracked> b;
    b.assign(a);
    EXPECT_EQ(a.use_count(), 2);
    b.assign(a);  // the same object: no count changes
    EXPECT_EQ(a.use_count(), 2);
    // Resetting to the pointer already held must change nothing; dropping it first could delete an
    // object that is about to be kept.
    a.reset(a.get());
    EXPECT_EQ(a.use_count(), 2);
    // The first object survives through b, so two objects exist and each has one holder.
    a.reset(new Tracked(alive));
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(b.use_count(), 1);
    b.release();
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(b.is_null());
    a.reset(nullptr);
    EXPECT_EQ(alive, 0);
    // An empty holder reports a count of 0.
    EXPECT_EQ(a.use_count(), 0);

    SharedArray<uint8_t> block(new uint8_t[8]);
    SharedArray<uint8_t> other(block);
    EXPECT_EQ(block.use_count(), 2);
    block.release();
    EXPECT_EQ(other.use_count(), 1);

    SharedBuffer buffer;
    ASSERT_NE(buffer.allocate(16), nullptr);
    SharedBuffer copy(buffer);
    EXPECT_EQ(copy.use_count(), 2);
    // allocate() gives this holder a new block instead of resizing the shared one, so the copy
    // keeps its 16 bytes as the sole owner.
    buffer.allocate(4);  // the old block lives on in the copy
    EXPECT_EQ(copy.use_count(), 1);
    EXPECT_EQ(copy.size(), 16u);
}

}  // namespace
}  // namespace Quillmark
