// The front end over second-generation files: the version bytes that lead
// to the VG2 reader, the option value as its memory model, and the fields
// copied from it.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "../support/test_io_paths.h"
#include "metadata_block_builder.h"
#include "qm_exception.h"
#include "qm_vorselFileReader.h"
#include "qm_StdioStream.h"
#include "qm_imageBuffer.h"
#include "qm_navigator.h"
#include "qm_transformerRegistry.h"
#include "vg2_encoder.h"
#include "vg2_file_writer.h"
#include "vg2_reader.h"

using namespace Quillmark;

namespace {

// A small file with an origin and resolutions but no window keys, so one test can check both
// copied and unset fields. The negative y resolution is there to show whether its sign survives.
vg2write::File vg2_file() {
    vg2write::File f = vg2write::regular_file(3, 2, 50, 30, 16, 8);
    f.with_metadata = true;
    f.metadata = MetadataBlockBuilder()
                     .add_double("IMAGE::XY_ORIGIN", {1000.5, 2000.25})
                     .add_double("IMAGE::X_RESOLUTION", {2.0})
                     .add_double("IMAGE::Y_RESOLUTION", {-3.0})
                     .add_end()
                     .bytes();
    return f;
}

// The string is built from an iterator range, so zero bytes in the file image do not cut it short.
void write(const ScratchFile& path, const vg2write::File& f) {
    const vg2write::Bytes bytes = vg2write::write_file(f);
    path.write(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// Compares the front end's getters with the numbers put into vg2_file(). The doubles used are
// exact in binary, so plain equality is enough.
TEST(VorselVG2, ReaderForwardsAndCopies) {
    ScratchFile path("vg2_fields.vg2");
    write(path, vg2_file());
    VorselFileReader reader(FileSpecification(path.c_str()), 0);
    ASSERT_FALSE(reader.is_vg3());
    // Checks the type behind the front end and not just the flag, because is_vg3() being false
    // would not show which reader was made.
    ASSERT_NE(dynamic_cast<const VG2Reader*>(reader.delegate()), nullptr);
    EXPECT_EQ(reader.width(), 50);
    EXPECT_EQ(reader.height(), 30);
    EXPECT_EQ(reader.band_count(), 3);
    EXPECT_EQ(reader.level_count(), 2);
    // format_version() fills an array of three bytes that the caller provides.
    uint8_t version[3];
    reader.format_version(version);
    EXPECT_EQ(version[0], 1);
    EXPECT_NE(reader.container(), nullptr);

    EXPECT_TRUE(reader.has_geo());
    double v;
    reader.upper_left_x(v);
    EXPECT_EQ(v, 1000.5);
    reader.upper_left_y(v);
    EXPECT_EQ(v, 2000.25);
    reader.y_resolution(v);
    EXPECT_EQ(v, -3.0) << "copied as the reader holds it";
    EXPECT_EQ(reader.pixel_properties().color_space().kind(), COLOR_SPACE_RGB);
    // No window keys: the copies exist and hold the unset values.
    ASSERT_NE(reader.window_width(), nullptr);
    ASSERT_NE(reader.window_center(), nullptr);
    // An unset width reads as FLT_MAX widened to double, not as DBL_MAX or a null pointer, so
    // callers have to compare with that value.
    EXPECT_EQ(*reader.window_width(), double(FLT_MAX));
    EXPECT_EQ(*reader.window_center(), 0.0);
    EXPECT_TRUE(reader.no_data_samples().empty());
}

// The front end chooses the generation by the first byte taken as signed: 0x83 is -125 and 0xFF is
// -1, both below 3. The VG2 reader then decides whether it can read the version.
TEST(VorselVG2, VersionBytesBelowThreeLeadToTheVG2Reader) {
    struct Case {
        uint8_t first, second;
        bool opens;
    } cases[] = {{0, 0, true}, {0, 9, true}, {1, 0, true},
                 // Below 3 as a signed byte: the VG2 reader refuses them as newer.
                 {2, 0, false}, {0x83, 0, false}, {0xFF, 0, false}};
    for (const Case& c : cases) {
        ScratchFile path("vg2_version.vg2");
        vg2write::File f = vg2_file();
        f.version = {{c.first, c.second, 0}};
        write(path, f);
        try {
            VorselFileReader reader(FileSpecification(path.c_str()), 0);
            // The two branches expect opposite values of opens, so each case is checked whether
            // construction succeeds or raises. An exception of another type leaves the loop and
            // fails the test.
            EXPECT_TRUE(c.opens) << int(c.first);
            EXPECT_FALSE(reader.is_vg3());
        } catch (const UnsupportedVersionException& e) {
            EXPECT_FALSE(c.opens) << int(c.first) << ": " << e.message();
        }
    }
}

// For these files the second constructor argument is checked as a memory model: 0 to 3 and 7 are
// taken, while 8 and -1 must be refused during construction.
TEST(VorselVG2, OptionValueIsTheMemoryModel) {
    ScratchFile path("vg2_model.vg2");
    write(path, vg2_file());
    for (int32_t model : {0, 1, 2, 3, 7}) EXPECT_NO_THROW(VorselFileReader(FileSpecification(path.c_str()), model)) << model;
    for (int32_t model : {8, -1}) {
        try {
            VorselFileReader reader(FileSpecification(path.c_str()), model);
            ADD_FAILURE() << "model " << model << " was taken";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.message(), "[4][2422]Invalid Vorsel Memory Model.") << model;
        }
    }
}

namespace {

// Decodes one whole level into a vector so that two readers can be compared byte for byte. The
// viewport is placed at the level's top left corner and given the level's full size.
std::vector<uint8_t> decode_level(Image& image, int level) {
    // The converters have to be registered before decode(), which needs them to bring pixels into
    // the buffer's format.
    register_transformers();
    VorselNavigator navigator(image);
    navigator.zoom_to(level);
    const Dimension d = image.dimensions_at_level(level);
    navigator.move_to(0, 0, ANCHOR_TOP_LEFT);
    navigator.resize(d.width, d.height, ANCHOR_TOP_LEFT);
    // The braces matter: with parentheses, ImageBuffer buffer(PixelProperties()) would declare a
    // function.
    ImageBuffer buffer{PixelProperties()};
    navigator.decode(buffer);
    // The cast comes first so that the whole product is computed as size_t. The factor 3 assumes
    // three one-byte samples per pixel and rows without padding.
    return std::vector<uint8_t>(buffer.data(), buffer.data() + size_t(d.width) * d.height * 3);
}

}  // namespace

TEST(VorselVG2, FileReaderDecodesAsTheGenerationReaderDoes) {
    ScratchFile path("vg2_decode.vg2");
    vg2enc::EncoderOptions o;
    o.levels = 2;
    const std::vector<uint8_t> bytes = vg2enc::encode(vg2enc::make_test_image(40, 28, 3, 4), o).file;
    path.write(std::string(bytes.begin(), bytes.end()));
    VorselFileReader reader(FileSpecification(path.c_str()), 0);

    // The generation reader alone over a stream from position 0.
    StdioStream stream(FileSpecification(path.c_str()), "rb");
    // This stream does not pass through the front end, so the test sets the byte order itself
    // before the reader is built on it.
    stream.set_big_endian(true);
    // Declared after the stream and therefore destroyed before it, so the pointer stays valid for
    // the reader's whole life.
    VG2Reader direct(&stream, 0);
    // Two levels were encoded, so level 0 and both reduced ones are compared.
    for (int level : {0, 1, 2}) EXPECT_EQ(decode_level(reader, level), decode_level(direct, level)) << level;
}
