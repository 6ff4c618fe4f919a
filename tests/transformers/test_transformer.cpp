/*
 * Runs whole converters on small blocks and checks the written samples together with the state
 * left behind. A test sets a source and a destination block, then optional windows and lookup
 * tables, and calls transform(), which works out ranges and scale, checks the tables and converts
 * row by row. Ranges, scale and sample map stay in the converter afterwards, and several tests
 * read them or reuse them through convert_row. Blocks are often filled with 0xEE beforehand or
 * given extra samples at the end, so that a write in the wrong place shows. The last part compares
 * the precomputed sample map with the conversion of single samples.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qm_exception.h"
#include "qm_functorTransformer.h"
#include "qm_pixelFunctors.h"

namespace Quillmark {
namespace {

// A std::string must not be built from a null pointer, so an exception without a message gives an
// empty string.
std::string message_of(const Exception& e) { return e.message() ? e.message() : ""; }

// The inner message about the table is wrapped in the general text for invalid arguments, and both
// end in a full stop. The tests compare the whole string, so the doubled stop belongs to it.
const char* const kTableMismatch =
    "[4][2334]Invalid argument passed to function: [4][2431]Raster type incompatible with lookup table..";

PixelProperties format_of(int kind, int bands, int sample_type)
{
    return PixelProperties(0, ColorSpace(kind, bands), sample_type);
}
PixelProperties gray8() { return format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT8); }
PixelProperties rgb8() { return format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT8); }

// One sample per pixel in a colour space of several bands: the layout of a
// block of table indices.
PixelProperties index_block(int kind, int bands, int sample_type)
{
    PixelProperties p = format_of(kind, bands, sample_type);
    // Points the bands at sample 0, the one sample an index pixel has. set_band_order receives
    // just a pointer, so the array must hold as many entries as the space has bands.
    const std::vector<int32_t> zeros(static_cast<size_t>(bands), 0);
    p.set_band_order(zeros.data());
    p.set_sample_count(1);
    return p;
}

// create() returns a base pointer, and the cast back gives the tests access to members of the
// concrete class such as source_range, scale and convert_row. The unique_ptr owns the converter.
template <typename D, typename S, template <typename, typename> class F>
std::unique_ptr<FunctorTransformer<D, S, F>> make()
{
    return std::unique_ptr<FunctorTransformer<D, S, F>>(
        static_cast<FunctorTransformer<D, S, F>*>(FunctorTransformer<D, S, F>::create()));
}

typedef FunctorTransformer<uint8_t, uint8_t, BandCopyFunctor> Copy8;

// The two blocks are checked separately: neither set, then just the destination, then just the
// source. A new converter is used for the last case because the first one already has its
// destination.
TEST(Transform, BlocksNeverSetAreNullPointers)
{
    auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
    try {
        t->transform();
        FAIL();
    } catch (const NullPointerException& e) {
        EXPECT_EQ(message_of(e), "[4][2004]Null pointer exception");
    }
    uint8_t out = 0;
    t->set_destination_buffer(&out, Dimension(1, 1), 1, gray8());
    EXPECT_THROW(t->transform(), NullPointerException);  // the source is still missing
    auto u = make<uint8_t, uint8_t, BandCopyFunctor>();
    const uint8_t in = 4;
    u->set_source_buffer(&in, Dimension(1, 1), 1, gray8());
    EXPECT_THROW(u->transform(), NullPointerException);
}

// One window setting with the ranges it must lead to. A width of FLT_MAX and a centre of 0 mean
// that no window is set. The limits are doubles so that the same struct can be compared with 8-bit
// and 16-bit ranges.
struct WindowCase {
    const char* name;
    bool wide;  // a uint16 source, else a uint8 one
    int source_bits;
    float source_width, source_center, destination_width, destination_center;
    double min, max;  // source range after the windows
    float scale;
};

// A single pixel is enough, because the windows are applied inside transform() and the ranges and
// scale can be read from the converter afterwards. The setters alone do not yet change the ranges.
template <typename S>
void run_window_case(const WindowCase& c)
{
    auto t = make<uint8_t, S, BandCopyFunctor>();
    PixelProperties source =
        format_of(COLOR_SPACE_GRAYSCALE, 1, sizeof(S) == 1 ? SAMPLE_UINT8 : SAMPLE_UINT16);
    source.set_bits_per_sample(c.source_bits);
    const S in = 0;
    uint8_t out = 0;
    t->set_source_buffer(&in, Dimension(1, 1), sizeof(S), source);
    t->set_destination_buffer(&out, Dimension(1, 1), 1, gray8());
    t->set_source_window_width(c.source_width);
    t->set_source_window_center(c.source_center);
    t->set_destination_window_width(c.destination_width);
    t->set_destination_window_center(c.destination_center);
    t->transform();
    EXPECT_EQ(t->source_range.min, c.min) << c.name;
    EXPECT_EQ(t->source_range.max, c.max) << c.name;
    EXPECT_FLOAT_EQ(t->scale, c.scale) << c.name;
}

TEST(Transform, WindowsNarrowTheRangesInTheirFixedOrder)
{
    // A width without a centre is laid around the middle of the range: 100 around 127.5 gives
    // 78..177 and the scale 256 / 100. A centre without a width reuses the extent 256, so 250
    // gives 122..377, cut to 255. The scale then stays 1, although 134 values remain. Negative
    // zero equals zero and so counts as unset. A destination width of 128 gives 128 / 256 = 0.5.
    const WindowCase cases[] = {
        {"width", false, 8, 100.0f, 0.0f, FLT_MAX, 0.0f, 78, 177, 2.56f},
        {"width and centre", false, 8, 100.0f, 200.0f, FLT_MAX, 0.0f, 150, 249, 2.56f},
        {"centre only keeps the scale", false, 8, FLT_MAX, 250.0f, FLT_MAX, 0.0f, 122, 255, 1.0f},
        {"negative zero centre is unset", false, 8, FLT_MAX, -0.0f, FLT_MAX, 0.0f, 0, 255, 1.0f},
        // On an 8-bit range in a 16-bit type a set width reaches the type's limit.
        {"next float below FLT_MAX is set", true, 8, std::nextafter(FLT_MAX, 0.0f), 0.0f, FLT_MAX,
         0.0f, 0, 65535, 256.0f / 65536.0f},
        {"FLT_MAX is unset", true, 8, FLT_MAX, 0.0f, FLT_MAX, 0.0f, 0, 255, 1.0f},
        {"destination width", false, 8, FLT_MAX, 0.0f, 128.0f, 0.0f, 0, 255, 0.5f},
        {"12-bit set-up", true, 12, FLT_MAX, 0.0f, FLT_MAX, 0.0f, 0, 4095, 0.0625f},
        {"12-bit width", true, 12, 1000.0f, 0.0f, FLT_MAX, 0.0f, 1548, 2547, 0.256f},
    };
    for (const WindowCase& c : cases) {
        if (c.wide)
            run_window_case<uint16_t>(c);
        else
            run_window_case<uint8_t>(c);
    }
}

// The ranges are worked out afresh from the formats on each transform(). Width 100 repeated around
// the middle of 78..177 gives 78 again, so the last step is the telling one: with the width unset,
// the range must return to 0..255 instead of staying at 78..177.
TEST(Transform, WindowsDoNotAccumulateOverCalls)
{
    auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
    const uint8_t in = 0;
    uint8_t out = 0;
    t->set_source_buffer(&in, Dimension(1, 1), 1, gray8());
    t->set_destination_buffer(&out, Dimension(1, 1), 1, gray8());
    t->set_source_window_width(100.0f);
    t->transform();
    t->transform();
    EXPECT_EQ(t->source_range.min, 78);
    t->set_source_window_width(FLT_MAX);  // unset again
    t->transform();
    EXPECT_EQ(t->source_range.min, 0);
    EXPECT_EQ(t->source_range.max, 255);
}

// The number of rows converted is the smaller of the two heights, counted from the top. Source
// samples run from 1 to at most 20 and so cannot be mistaken for the filler 0xEE. The extra byte
// after the destination catches a write past its end, and keeps the vector from being empty when
// there are no rows.
TEST(Transform, RowsPairTopToBottomForTheShorterBlock)
{
    struct Case {
        int destination_rows, source_rows, converted;
    };
    const Case cases[] = {{10, 4, 4}, {4, 10, 4}, {0, 3, 0}, {3, 3, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> source(static_cast<size_t>(c.source_rows) * 2);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i + 1);
        std::vector<uint8_t> destination(static_cast<size_t>(c.destination_rows) * 2 + 1, 0xEE);
        auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
        t->set_source_buffer(source.data(), Dimension(2, c.source_rows), 2, gray8());
        t->set_destination_buffer(destination.data(), Dimension(2, c.destination_rows), 2, gray8());
        t->transform();
        for (int y = 0; y < c.destination_rows; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(destination[y * 2 + x], y < c.converted ? source[y * 2 + x] : 0xEE)
                    << c.destination_rows << "/" << c.source_rows;
        EXPECT_EQ(destination.back(), 0xEE);
    }
}

TEST(Transform, RowKernelWalksEachSideByItsOwnStepForTheShorterRow)
{
    // Grey (step 1) into RGB (step 3); the destination row is longer.
    auto t = make<uint8_t, uint8_t, GrayscaleToRgbFunctor>();
    const uint8_t source[3] = {10, 20, 30};
    std::vector<uint8_t> destination(5 * 3, 0xEE);
    // Three source pixels meet five destination pixels, so three are written. The source advances
    // by one sample and the destination by three, and the last six bytes keep their filler.
    t->set_source_buffer(source, Dimension(3, 1), 3, gray8());
    t->set_destination_buffer(destination.data(), Dimension(5, 1), 15, rgb8());
    t->transform();
    const std::vector<uint8_t> expected = {10, 10, 10, 20, 20, 20, 30, 30, 30,
                                           0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(destination, expected);

    // A row of no pixels converts nothing and raises nothing.
    t->set_source_buffer(source, Dimension(0, 1), 3, gray8());
    t->transform();
    EXPECT_EQ(destination, expected);
}

// The converter was built for 8-bit sources, but the block holds 4-byte samples. The refusal comes
// when transform() sets up the ranges and not in the setter, and nothing has been written by then.
TEST(Transform, SetupRefusesABlockOfTheWrongSampleSize)
{
    auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
    const float in = 1.0f;
    uint8_t out = 0;
    t->set_source_buffer(&in, Dimension(1, 1), 4, format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_FLOAT32));
    t->set_destination_buffer(&out, Dimension(1, 1), 1, gray8());
    try {
        t->transform();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2430]Buffer properties mismatch.");
    }
    EXPECT_EQ(out, 0);
}

// Buffers are referred to, while formats and tables are copied: the format and table go out of
// scope before transform() runs, but the samples live on. The second source block replaces the
// first, so the result is 2 and not 1. Because the empty table switches the lookup off, the 2
// arrives as a sample and not as an index.
TEST(Transform, SettersCopyWhatTheyAreGivenAndTheLastBlockCounts)
{
    auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
    const uint8_t first = 1, second = 2;
    uint8_t out = 0;
    {
        PixelProperties temporary = gray8();
        LookupTable table(ColorSpace(COLOR_SPACE_GRAYSCALE, 1), 3, SAMPLE_UINT8, nullptr);
        t->set_source_buffer(&first, Dimension(1, 1), 1, temporary);
        t->set_source_buffer(&second, Dimension(1, 1), 1, temporary);
        t->set_destination_buffer(&out, Dimension(1, 1), 1, temporary);
        t->set_source_lut(table);
    }  // the caller's format and table are gone
    t->set_source_lut(LookupTable());  // an empty table puts the source table out of use
    t->transform();
    EXPECT_EQ(out, 2);
    t->transform();
    EXPECT_EQ(out, 2);
}

// A grey palette used through tables of several layouts.
LookupTable grey_table(int entries, int sample_type)
{
    // Entries run downwards so that an index differs from the value it stands for. Four 8-bit
    // entries hold 255, 254, 253, 252, and 300 16-bit entries hold 299 down to 0. Types other than
    // SAMPLE_UINT8 take the 16-bit branch, so the helper fits just those two types, and 8-bit
    // tables should not exceed 256 entries.
    LookupTable table(ColorSpace(COLOR_SPACE_GRAYSCALE, 1), entries, sample_type, nullptr);
    for (int i = 0; i < entries; ++i) {
        PixelValue v(format_of(COLOR_SPACE_GRAYSCALE, 1, sample_type));
        if (sample_type == SAMPLE_UINT8) {
            const uint8_t s = static_cast<uint8_t>(255 - i);
            v.set_data(&s);
        } else {
            const uint16_t s = static_cast<uint16_t>(entries - 1 - i);
            v.set_data(&s);
        }
        table.set_entry(i, v);
    }
    return table;
}

// A block used with a table must hold integer indices, one sample per pixel, no wider than the
// converter's side, in the colour space of the table. The cases break one of these conditions at a
// time, five on the source side and two on the destination. They expect the table message and not
// the one for mismatched sample sizes, so the table check has to come before the range set-up.
TEST(TransformTables, BlockMustFitTheTable)
{
    struct Case {
        const char* name;
        PixelProperties block;
        bool destination_side;
    };
    const Case cases[] = {
        {"three samples per pixel", format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT8), false},
        {"float index block", format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_FLOAT32), false},
        {"16-bit indices on an 8-bit side", format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT16), false},
        {"32-bit indices on an 8-bit side", format_of(COLOR_SPACE_GRAYSCALE, 1, 2), false},
        {"another colour space", index_block(COLOR_SPACE_RGB, 3, SAMPLE_UINT8), false},
        {"float index block, destination", format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_FLOAT32), true},
        {"another colour space, destination", index_block(COLOR_SPACE_RGB, 3, SAMPLE_UINT8), true},
    };
    for (const Case& c : cases) {
        PixelProperties block = c.block;
        // The sample count cannot be given in the table above, so this case is recognised by its
        // name. Renaming it there without changing it here would leave an ordinary grey block,
        // which is accepted.
        if (std::string(c.name) == "three samples per pixel")
            block.set_sample_count(3);
        auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
        // Sixteen bytes hold one pixel of the largest format tried, so the wrong formats do not
        // lead to reads outside the arrays.
        uint8_t memory[16] = {};
        uint8_t out[16] = {};
        if (c.destination_side) {
            t->set_source_buffer(memory, Dimension(1, 1), 16, gray8());
            t->set_destination_buffer(out, Dimension(1, 1), 16, block);
            t->set_destination_lut(grey_table(4, SAMPLE_UINT8));
        } else {
            t->set_source_buffer(memory, Dimension(1, 1), 16, block);
            t->set_destination_buffer(out, Dimension(1, 1), 16, gray8());
            t->set_source_lut(grey_table(4, SAMPLE_UINT8));
        }
        try {
            t->transform();
            ADD_FAILURE() << c.name << " accepted";
        } catch (const InvalidArgumentException& e) {
            EXPECT_EQ(message_of(e), kTableMismatch) << c.name;
        }
    }
}

TEST(TransformTables, TableEntriesMustFitTheConverterType)
{
    // An 8-bit index block passes the block check, but the functor is then
    // set up on 16-bit entries.
    auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
    const uint8_t index = 1;
    uint8_t out = 0;
    t->set_source_buffer(&index, Dimension(1, 1), 1, gray8());
    t->set_destination_buffer(&out, Dimension(1, 1), 1, gray8());
    t->set_source_lut(grey_table(4, SAMPLE_UINT16));
    try {
        t->transform();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(message_of(e), "[4][2430]Buffer properties mismatch.");
    }
}

// The indices of the pixels to be converted are checked before the first one is written. Here 0
// and 3 are good and come before the bad 4, yet out[0] must keep its filler.
TEST(TransformTables, SourceIndexBeyondTheTableIsRefusedBeforeAnyWrite)
{
    auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
    const uint8_t indices[3] = {0, 3, 4};  // 4 names no entry of four
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    t->set_source_buffer(indices, Dimension(3, 1), 3, gray8());
    t->set_destination_buffer(out, Dimension(3, 1), 3, gray8());
    t->set_source_lut(grey_table(4, SAMPLE_UINT8));
    EXPECT_THROW(t->transform(), InvalidArgumentException);
    EXPECT_EQ(out[0], 0xEE);
    // Only the pixels the walk reaches are checked.
    t->set_destination_buffer(out, Dimension(2, 1), 3, gray8());
    t->transform();
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 252);
    EXPECT_EQ(out[2], 0xEE);
}

TEST(TransformTables, DestinationIndicesMustFitTheirSample)
{
    // 300 entries: entry 299 (value 0) cannot be stored in 8 bits.
    LookupTable wide = grey_table(300, SAMPLE_UINT16);
    const uint16_t value = 0;
    uint8_t narrow_out = 0;
    auto narrow = make<uint8_t, uint16_t, BandCopyFunctor>();
    narrow->set_source_buffer(&value, Dimension(1, 1), 2, format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT16));
    narrow->set_destination_buffer(&narrow_out, Dimension(1, 1), 1, gray8());
    narrow->set_destination_lut(wide);
    EXPECT_THROW(narrow->transform(), InvalidArgumentException);

    // With 16-bit indices the same table of 300 entries works. The value 0 is stored in the last
    // entry, 300 - 1 - 299 = 0, so the index written is 299, which is beyond the 255 an 8-bit
    // sample can hold.
    uint16_t index = 0;
    auto full = make<uint16_t, uint16_t, BandCopyFunctor>();
    const PixelProperties grey16 = format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT16);
    full->set_source_buffer(&value, Dimension(1, 1), 2, grey16);
    full->set_destination_buffer(&index, Dimension(1, 1), 2, grey16);
    full->set_destination_lut(wide);
    full->transform();
    EXPECT_EQ(index, 299);
}

// An 8-bit RGB palette with a repeated entry.
LookupTable palette()
{
    // Entries 2 and 3 are equal on purpose. A search for that colour must answer 2, and a test
    // that expects 3 after a destination lookup would be wrong.
    const uint8_t entries[5][3] = {{0, 0, 0}, {255, 0, 0}, {10, 20, 30}, {10, 20, 30}, {0, 0, 255}};
    return LookupTable(ColorSpace(COLOR_SPACE_RGB, 3), 5, SAMPLE_UINT8, entries);
}

// The blocks below cover a table on the source, on the destination and on both sides; conversion
// without a table is what the earlier tests do. Index rows take one byte per pixel and colour rows
// three, which explains the strides 3 and 9.
TEST(TransformTables, TheFourTableCases)
{
    const PixelProperties indices = index_block(COLOR_SPACE_RGB, 3, SAMPLE_UINT8);
    const LookupTable table = palette();

    // Source table: indices become entries.
    {
        auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
        const uint8_t in[3] = {2, 1, 4};
        uint8_t out[9] = {};
        t->set_source_buffer(in, Dimension(3, 1), 3, indices);
        t->set_source_lut(table);
        t->set_destination_buffer(out, Dimension(3, 1), 9, rgb8());
        t->transform();
        const uint8_t expected[9] = {10, 20, 30, 255, 0, 0, 0, 0, 255};
        EXPECT_EQ(std::memcmp(out, expected, 9), 0);
    }
    // Destination table: pixels become the index of the nearest entry, the
    // first of equal ones.
    {
        auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
        // The pixel 9, 21, 33 lies next to entry 2 at 10, 20, 30, the pixel 250, 3, 3 next to the
        // red entry 1, and 1, 1, 1 next to black at 0.
        const uint8_t in[9] = {9, 21, 33, 250, 3, 3, 1, 1, 1};
        uint8_t out[3] = {};
        t->set_source_buffer(in, Dimension(3, 1), 9, rgb8());
        t->set_destination_buffer(out, Dimension(3, 1), 3, indices);
        t->set_destination_lut(table);
        t->transform();
        EXPECT_EQ(out[0], 2);
        EXPECT_EQ(out[1], 1);
        EXPECT_EQ(out[2], 0);
    }
    // Both: an index whose entry equals destination entry j stores j.
    {
        auto t = make<uint8_t, uint8_t, BandCopyFunctor>();
        const uint8_t in[5] = {0, 1, 2, 3, 4};
        uint8_t out[5] = {};
        t->set_source_buffer(in, Dimension(5, 1), 5, indices);
        t->set_source_lut(table);
        t->set_destination_buffer(out, Dimension(5, 1), 5, indices);
        t->set_destination_lut(table);
        t->transform();
        // Index 3 comes out as 2, because its entry equals entry 2 and the first match wins. The
        // other indices map to themselves.
        const uint8_t expected[5] = {0, 1, 2, 2, 4};
        EXPECT_EQ(std::memcmp(out, expected, 5), 0);
    }
}

// A table belongs to an integer side; the other side may well be float.
// Indices through the table must convert exactly as the entries would
// directly, and a converted pixel must land as the nearest entry's index.
TEST(TransformTables, TablesWorkWhenTheOtherSideIsFloat)
{
    const PixelProperties indices = index_block(COLOR_SPACE_RGB, 3, SAMPLE_UINT8);
    const PixelProperties rgbf = format_of(COLOR_SPACE_RGB, 3, SAMPLE_FLOAT32);
    const LookupTable table = palette();
    const uint8_t entries[5][3] = {{0, 0, 0}, {255, 0, 0}, {10, 20, 30}, {10, 20, 30}, {0, 0, 255}};

    // Float destination from indices: the same floats as from the entries.
    {
        const uint8_t in[5] = {4, 2, 1, 0, 3};
        // The same colours written out in full. Converting them without a table gives the
        // reference for the indexed conversion, so the test does not depend on the scale between 8
        // bits and float.
        uint8_t direct[15];
        for (int i = 0; i < 5; ++i)
            std::memcpy(direct + 3 * i, entries[in[i]], 3);
        // Guard samples after the index row show a read past its end.
        std::vector<uint8_t> padded(in, in + 5);
        padded.resize(5 + 8, 0xEE);
        // The two vectors start with different fillers, so a sample that neither conversion writes
        // makes them unequal instead of going unnoticed.
        std::vector<float> through(15, -1.0f), expected(15, -2.0f);
        auto t = make<float, uint8_t, BandCopyFunctor>();
        t->set_source_buffer(padded.data(), Dimension(5, 1), 5, indices);
        t->set_source_lut(table);
        t->set_destination_buffer(through.data(), Dimension(5, 1), 60, rgbf);
        t->transform();
        auto plain = make<float, uint8_t, BandCopyFunctor>();
        plain->set_source_buffer(direct, Dimension(5, 1), 15, rgb8());
        plain->set_destination_buffer(expected.data(), Dimension(5, 1), 60, rgbf);
        plain->transform();
        EXPECT_EQ(through, expected);
    }
    // Indices from a float source: each pixel's nearest entry, one sample
    // per pixel written and nothing past the row.
    {
        PixelProperties source = rgbf;
        // With 8 bits the float side runs from 0 to 256, so the scale to 8-bit samples is 1. 9.5
        // then rounds to 10, and the first pixel becomes 10, 21, 33, closest to entry 2.
        source.set_bits_per_sample(8);
        const float in[12] = {9.5f, 21.0f, 33.0f, 250.0f, 3.0f, 3.0f, 1.0f, 1.0f, 1.0f, 2.0f, 3.0f, 254.0f};
        std::vector<uint8_t> out(4 + 8, 0xEE);
        auto t = make<uint8_t, float, BandCopyFunctor>();
        t->set_source_buffer(in, Dimension(4, 1), 48, source);
        t->set_destination_buffer(out.data(), Dimension(4, 1), 4, indices);
        t->set_destination_lut(table);
        t->transform();

        // The reference goes the long way: convert to 8-bit RGB without a table, then ask the
        // table for the nearest entry. The converter has to search with the converted samples and
        // not with the raw floats to agree with it.
        uint8_t rgb[12] = {};
        auto plain = make<uint8_t, float, BandCopyFunctor>();
        plain->set_source_buffer(in, Dimension(4, 1), 48, source);
        plain->set_destination_buffer(rgb, Dimension(4, 1), 12, rgb8());
        plain->transform();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], table.nearest_entry(rgb + 3 * i)) << i;
        EXPECT_EQ(out[0], 2);
        EXPECT_EQ(out[3], 4);
        for (size_t i = 4; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << i;
    }
}

// The converter has its own search for the nearest entry next to the one in LookupTable, and the
// two must agree on the index, also when entries are equally near. A change to the distance or to
// the choice among equals has to be made in both. The seed is fixed so that a failure can be
// repeated.
TEST(TransformTables, InlineNearestSearchMatchesTheTableOwn)
{
    std::mt19937 random(12345);
    // The distribution is defined for int and not for 8-bit types, so samples are drawn as int and
    // then narrowed.
    std::uniform_int_distribution<int> sample(0, 255);
    std::vector<uint8_t> entries(40 * 3);
    for (uint8_t& e : entries)
        e = static_cast<uint8_t>(sample(random));
    const LookupTable table(ColorSpace(COLOR_SPACE_RGB, 3), 40, SAMPLE_UINT8, entries.data());
    for (int i = 0; i < 2000; ++i) {
        const uint8_t pixel[3] = {static_cast<uint8_t>(sample(random)), static_cast<uint8_t>(sample(random)),
                                  static_cast<uint8_t>(sample(random))};
        ASSERT_EQ(Copy8::nearest_entry(entries.data(), 40, 3, 3, pixel), table.nearest_entry(pixel));
    }
}

TEST(TransformClasses, EveryConversionExistsForEveryTypePairAndCleansUp)
{
    // Built and destroyed without a transform, they must release everything
    // (the leak checker watches this on 64-bit).
    std::vector<std::unique_ptr<Transformer>> all;
    all.emplace_back(FunctorTransformer<uint8_t, float, YiqkToRgbFunctor>::create());
    all.emplace_back(FunctorTransformer<uint16_t, uint8_t, CmykToRgbFunctor>::create());
    all.emplace_back(FunctorTransformer<float, uint16_t, RgbToYiqFunctor>::create());
    all.emplace_back(FunctorTransformer<float, float, BandCopyFunctor>::create());
    for (const auto& t : all)
        EXPECT_NE(t, nullptr);

    // A composite that transforms many blocks sets its stage buffer once.
    auto yiqk = make<uint8_t, float, YiqkToRgbFunctor>();
    const float in[4] = {128.0f, 0.0f, 0.0f, 0.0f};
    uint8_t out[3] = {};
    yiqk->set_source_buffer(in, Dimension(1, 1), 16, format_of(COLOR_SPACE_YIQK, 4, SAMPLE_FLOAT32));
    yiqk->set_destination_buffer(out, Dimension(1, 1), 3, rgb8());
    yiqk->transform();
    // The pointer is taken after the first transform(). Finding the same pointer after the second
    // shows that the buffer for the middle stage is kept and not allocated again for every block.
    float* intermediate = yiqk->intermediate_pixel;
    ASSERT_NE(intermediate, nullptr);
    yiqk->transform();
    EXPECT_EQ(yiqk->intermediate_pixel, intermediate);
}

// The sample map must give exactly what the per-sample kernel gives.
struct PathCase {
    PixelProperties destination, source;
    uint32_t largest;  // source samples are drawn from 0..largest
    float source_width, source_center, destination_width, destination_center;
};

// Converts the same random block twice, once by transform() and once row by row with convert_row.
// The comparison is exact, float destinations included. The template arguments must fit the two
// formats in the case, since they decide how the buffers are typed.
template <typename D, typename S, template <typename, typename> class F>
void expect_paths_agree(const PathCase& c, uint32_t seed)
{
    // Large enough for a 16-bit map to be worth building.
    const int w = 300, h = 80;
    const int ds = c.destination.samples_per_pixel(), ss = c.source.samples_per_pixel();
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> value(0, c.largest);
    std::vector<S> source(size_t(w) * h * ss);
    for (S& v : source)
        v = static_cast<S>(value(random));
    // Both outputs start with the same filler. Samples that the band order skips, as in a format
    // with four samples and three bands, therefore still compare equal, while a stray write on one
    // side shows.
    std::vector<D> fast(size_t(w) * h * ds, D(7)), plain(fast);
    const int dstride = w * ds * int(sizeof(D)), sstride = w * ss * int(sizeof(S));

    auto t = make<D, S, F>();
    t->set_source_buffer(source.data(), Dimension(w, h), sstride, c.source);
    t->set_destination_buffer(fast.data(), Dimension(w, h), dstride, c.destination);
    t->set_source_window_width(c.source_width);
    t->set_source_window_center(c.source_center);
    t->set_destination_window_width(c.destination_width);
    t->set_destination_window_center(c.destination_center);
    t->transform();
    // Without this check a converter that built no map would pass, as both results would then come
    // from the plain conversion.
    ASSERT_GT(t->sample_map_size(), 0u);

    const RasterView<D> out(plain.data(), Dimension(w, h), dstride, c.destination);
    const RasterView<const S> in(source.data(), Dimension(w, h), sstride, c.source);
    // convert_row works with the ranges and scale that the last transform() left in the converter.
    // The call to transform() above must therefore come first, with the windows already set.
    for (int y = 0; y < h; ++y)
        t->convert_row(out.row(y), in.row(y));
    EXPECT_EQ(fast, plain);
}

TEST(TransformFastPath, SampleMapAgreesWithThePlainKernel)
{
    PixelProperties rgb16 = format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16);
    PixelProperties rgb12 = rgb16;
    rgb12.set_bits_per_sample(12);
    PixelProperties bgr8 = rgb8();
    const int32_t reversed[3] = {2, 1, 0};
    bgr8.set_band_order(reversed);
    PixelProperties rgbx8 = rgb8();
    // The count is raised before the band order is set, because sample 3 exists just in pixels of
    // four samples. The bands then use samples 1 to 3 and sample 0 is left alone.
    rgbx8.set_sample_count(4);
    const int32_t shifted[3] = {1, 2, 3};
    rgbx8.set_band_order(shifted);
    const PixelProperties rgbf = format_of(COLOR_SPACE_RGB, 3, SAMPLE_FLOAT32);
    const PixelProperties gray16 = format_of(COLOR_SPACE_GRAYSCALE, 1, SAMPLE_UINT16);
    const PixelProperties yiq8 = format_of(COLOR_SPACE_YIQ, 3, SAMPLE_UINT8);
    const float unset = kUnsetWindowWidth;

    // The cases mix plain and windowed ranges, reversed and shifted band orders, different sample
    // sizes and one functor that turns one band into three. For example, width 60 on 8-bit samples
    // gives the scale 256 / 60, and a destination width of 10 around 3 makes a float range of
    // -2..8, which includes negative results.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        expect_paths_agree<uint8_t, uint8_t, BandCopyFunctor>({rgb8(), rgb8(), 255, unset, 0, unset, 0}, seed);
        expect_paths_agree<uint8_t, uint8_t, BandCopyFunctor>({rgbx8, bgr8, 255, 60, 0, unset, 0}, seed);
        // Samples beyond the 12 declared bits clamp as the maximum does.
        expect_paths_agree<uint8_t, uint16_t, BandCopyFunctor>(
            {rgb8(), rgb12, 65535, 1000, 2000, unset, 0}, seed);
        expect_paths_agree<uint8_t, uint16_t, BandCopyFunctor>({bgr8, rgb16, 65535, unset, 0, 100, 50},
                                                               seed);
        expect_paths_agree<uint16_t, uint16_t, BandCopyFunctor>(
            {rgb16, rgb16, 65535, 30000, 0, unset, 0}, seed);
        // A float destination also goes through the map, which needs just a source with few
        // possible values.
        expect_paths_agree<float, uint8_t, BandCopyFunctor>({rgbf, bgr8, 255, unset, 0, 10, 3}, seed);
        expect_paths_agree<uint8_t, uint16_t, GrayscaleToRgbFunctor>(
            {bgr8, gray16, 65535, unset, 0, unset, 0}, seed);
        expect_paths_agree<uint8_t, uint8_t, BandCopyFunctor>({gray8(), yiq8, 255, unset, 0, unset, 0},
                                                              seed);
    }
}

// One converter serves every strip of a decode: its sample map is kept
// while the ranges stay and rebuilt when a window changes them.
TEST(TransformFastPath, SampleMapFollowsTheWindowsOverCalls)
{
    const PixelProperties rgb16 = format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16);
    std::mt19937 random(99);
    std::uniform_int_distribution<uint32_t> value(0, 65535);
    const int w = 300, big = 80;
    std::vector<uint16_t> source(size_t(w) * big * 3);
    for (uint16_t& v : source)
        v = static_cast<uint16_t>(value(random));
    auto t = make<uint8_t, uint16_t, BandCopyFunctor>();

    // One call on the shared converter. The flag mapped tells whether a map must exist after it,
    // which depends on the block size and on what the earlier steps left behind.
    struct Step {
        int rows;  // a one-row block is too small to build a map for
        float width, center;
        bool mapped;
    };
    const float unset = kUnsetWindowWidth;
    // A one-row block may use a map that still fits, as in steps 2 and 4, but does not build one.
    // When it arrives with a new window, as in steps 5 and 7, the old map must be dropped and none
    // takes its place. The large blocks after them build a map again. The order of the steps is
    // part of the test, since each relies on the map left by the one before.
    const Step steps[] = {{big, unset, 0, true},   {1, unset, 0, true},    {big, 1000, 0, true},
                          {1, 1000, 0, true},      {1, 1000, 30000, false}, {big, 1000, 30000, true},
                          {1, unset, 0, false},    {big, unset, 0, true}};
    for (const Step& c : steps) {
        std::vector<uint8_t> fast(size_t(w) * c.rows * 3, 7), plain(fast);
        t->set_source_window_width(c.width);
        t->set_source_window_center(c.center);
        // Rows of 300 RGB pixels take 300 * 3 * 2 = 1800 bytes in 16 bits and 900 in 8 bits, hence
        // w * 6 and w * 3.
        t->set_source_buffer(source.data(), Dimension(w, c.rows), w * 6, rgb16);
        t->set_destination_buffer(fast.data(), Dimension(w, c.rows), w * 3, rgb8());
        t->transform();
        EXPECT_EQ(t->sample_map_size() > 0, c.mapped) << c.rows << " " << c.width << " " << c.center;
        const RasterView<uint8_t> out(plain.data(), Dimension(w, c.rows), w * 3, rgb8());
        const RasterView<const uint16_t> in(source.data(), Dimension(w, c.rows), w * 6, rgb16);
        for (int y = 0; y < c.rows; ++y)
            t->convert_row(out.row(y), in.row(y));
        // This catches an outdated map: its samples would follow the previous window, while
        // convert_row uses the current ranges.
        EXPECT_EQ(fast, plain) << c.rows << " " << c.width << " " << c.center;
    }
}

// One pixel does not justify a map of 65536 possible samples, so the map stays empty. The scale is
// 256 / 65536, so 0x0100 gives 1, 0x8000 gives 128, and 0xFFFF gives 255.99, truncated to 255.
TEST(TransformFastPath, SmallBlocksConvertSampleBySample)
{
    auto t = make<uint8_t, uint16_t, BandCopyFunctor>();
    const uint16_t in[3] = {0x0100, 0x8000, 0xFFFF};
    uint8_t out[3] = {};
    t->set_source_buffer(in, Dimension(1, 1), 6, format_of(COLOR_SPACE_RGB, 3, SAMPLE_UINT16));
    t->set_destination_buffer(out, Dimension(1, 1), 3, rgb8());
    t->transform();
    EXPECT_EQ(t->sample_map_size(), 0u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
}

}  // namespace
}  // namespace Quillmark
