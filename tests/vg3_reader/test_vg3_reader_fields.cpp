// Further reader fields: the input lookup table's band-after-band layout,
// pixel records of the other sample size, and malformed metadata keys.
#include <gtest/gtest.h>

#include <cstring>

#include "metadata_block_builder.h"
#include "qm_exception.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_transformerRegistry.h"
#include "reader_fixture.h"
#include "vg3_file_builder.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;
using namespace Quillmark::test;
namespace vb = Quillmark::vg3build;

namespace {

// A 3-band 24 x 100 tile with the given metadata block (when not empty)
// and background pixel record (when not empty).
std::vector<uint8_t> rgb_file(uint8_t precision, const std::vector<uint8_t>& metadata,
                              const std::vector<uint8_t>& background = {}) {
    fixture::TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 32;
    o.coding.range_max = precision == 8 ? 255 : 1000;
    o.precision = precision;
    o.color_space = 10;
    vb::FileBuilder f;
    f.add(fixture::encode_tile_packets(
        fixture::sample_image(24, 100, 3, precision == 8 ? 255 : 1000), o, 0));
    if (!background.empty()) {
        vb::GeoForm g;
        g.lower_right_x = 23;
        g.upper_left_y = 99;
        g.background = background;
        f.add_geo(0, g);
    }
    if (!metadata.empty()) f.add_metadata(metadata);
    return f.bytes();
}

}  // namespace

TEST(VG3ReaderFields, InputLookupTableTakesTheBandsOneAfterAnother) {
    // Width 3, height 4: values 0..3 are band 0 of entries 0..3, 4..7
    // band 1, 8..11 band 2, whatever the rows they sit in.
    std::vector<uint8_t> bytes(12);
    std::vector<uint16_t> words(12);
    for (uint8_t k = 0; k < 12; ++k) words[k] = bytes[k] = uint8_t(10 + k);
    for (uint8_t precision : {uint8_t(8), uint8_t(16)}) {
        MetadataBlockBuilder b;
        if (precision == 8)
            b.add_uint8("IMAGE::INPUT_LUT", bytes, {3, 4});
        else
            b.add_uint16("IMAGE::INPUT_LUT", words, {3, 4});
        b.add_end();
        OpenReader open(rgb_file(precision, b.bytes()));
        const LookupTable& lut = open.reader->lookup_table();
        ASSERT_EQ(4, lut.entry_count()) << int(precision);
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 3; ++j) {
                const uint32_t got = precision == 8 ? lut.entry_uint8(i)[j] : lut.entry_uint16(i)[j];
                EXPECT_EQ(uint32_t(10 + i + j * 4), got) << int(precision) << " entry " << i << " band " << j;
            }
    }
}

TEST(VG3ReaderFields, PixelRecordOfTheOtherSampleSizeGivesSamplesOfTheImage) {
    // Each record value becomes one sample of the image's own size, so the
    // samples always fill bands x bytes per sample.
    {
        OpenReader open(rgb_file(16, {}, vb::pixel_record(3, 5, {7, 8, 9})));
        EXPECT_EQ((std::vector<uint8_t>{7, 0, 8, 0, 9, 0}), open.reader->no_data_samples());
    }
    {
        OpenReader open(rgb_file(8, {}, vb::pixel_record(3, 7, {1, 2, 0, 3, 0, 4})));
        EXPECT_EQ((std::vector<uint8_t>{2, 3, 4}), open.reader->no_data_samples());
    }
    // A default data value short of the band count gives none.
    MetadataBlockBuilder b;
    b.add_uint8("IMAGE::DEFAULT_DATA_VALUE", {1, 2}).add_end();
    OpenReader open(rgb_file(8, b.bytes()));
    EXPECT_TRUE(open.reader->no_data_samples().empty());
}

TEST(VG3ReaderFields, MalformedKeysAndRecordsEndInKitExceptions) {
    struct Case {
        const char* name;
        std::vector<uint8_t> metadata;
        std::vector<uint8_t> background;
        const char* text;
    };
    auto block = [](void (*add)(MetadataBlockBuilder&)) {
        MetadataBlockBuilder b;
        add(b);
        b.add_end();
        return b.bytes();
    };
    const Case cases[] = {
        {"table narrower than the bands",
         block([](MetadataBlockBuilder& b) {
             b.add_uint8("IMAGE::INPUT_LUT", {1, 2, 3, 4, 5, 6, 7, 8}, {2, 4});
         }),
         {}, "[4][2205]Invalid data format. IMAGE::INPUT_LUT"},
        {"origin of one value",
         block([](MetadataBlockBuilder& b) {
             b.add_double("IMAGE::XY_ORIGIN", {4.0})
                 .add_double("IMAGE::X_RESOLUTION", {1.0})
                 .add_double("IMAGE::Y_RESOLUTION", {1.0});
         }),
         {}, "[4][2205]Invalid data format. IMAGE::XY_ORIGIN"},
        {"background bytes short of their count", {}, vb::pixel_record(3, 5, {7, 8}),
         "[4][4007]Cannot read stream."},
        {"background words short of their count", {}, vb::pixel_record(3, 7, {0, 1, 0}),
         "[4][4007]Cannot read stream."},
    };
    for (const Case& c : cases) {
        try {
            OpenReader open(rgb_file(8, c.metadata, c.background));
            ADD_FAILURE() << c.name << ": opened";
        } catch (const Exception& e) {
            EXPECT_STREQ(c.text, e.message()) << c.name;
        }
    }
}

// A begin without callbacks deletes the previous decode's delegates; the
// stage must not keep them for a decode that follows.
TEST(VG3DecoderBegin, RefusedBeginLeavesTheStageNoDelegates) {
    register_transformers();
    OpenReader open(rgb_file(8, {}));
    std::unique_ptr<ImageDecoder> decoder(open.reader->create_decoder());
    decoder->set_region(Region(Dimension(24, 100)));
    decoder->begin();
    decoder->set_callbacks(SharedPtr<QM_ProcessCallbacks>());
    EXPECT_THROW(decoder->begin(), NullPointerException);
    ImageBuffer buffer(PixelProperties(0, ColorSpace(COLOR_SPACE_RGB, 3), SAMPLE_UINT8));
    buffer.set_region(Region(Dimension(24, 100)));
    buffer.begin_decode();
    decoder->decode(buffer);
    buffer.end_decode();
}
