// The front end over third-generation files: forwarding to the VG3 reader,
// the fields copied from it, and the world file that overrides them.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <string>

#include "../image/memory_stream.h"
#include "../support/test_io_paths.h"
#include "qm_StdioStream.h"
#include "qm_imageBuffer.h"
#include "qm_imageDecoder.h"
#include "qm_navigator.h"
#include "qm_transformerRegistry.h"
#include "qm_vorselFileReader.h"
#include "qm_vorselReader.h"
#include "vg3_reader.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;

namespace {

// A 40 x 30 image with three bands and a declared range of 0 to 255. The tests below derive the
// window, the default upper-left y and the size of level 1 from these numbers.
std::vector<uint8_t> tile_bytes() {
    fixture::TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 16;
    o.coding.range_min = 0;
    o.coding.range_max = 255;
    return fixture::encode_tile_file(fixture::sample_image(40, 30, 3, 255), o);
}

void write_bytes(const ScratchFile& f, const std::vector<uint8_t>& bytes) {
    f.write(std::string(bytes.begin(), bytes.end()));
}

// The fields an Image holds, as the front end must have copied them.
void expect_same_fields(const Image& front, const Image& g) {
    EXPECT_EQ(front.width(), g.width());
    EXPECT_EQ(front.height(), g.height());
    EXPECT_EQ(front.band_count(), g.band_count());
    EXPECT_EQ(front.level_count(), g.level_count());
    uint8_t a[3], b[3];
    front.format_version(a);
    g.format_version(b);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(b, b + 3));
    EXPECT_EQ(front.has_geo(), g.has_geo());
    double u, v;
    front.upper_left_y(u);
    g.upper_left_y(v);
    EXPECT_EQ(u, v);
    front.x_resolution(u);
    g.x_resolution(v);
    EXPECT_EQ(u, v);
    EXPECT_EQ(front.dither(), g.dither());
    EXPECT_EQ(front.pixel_properties().color_space(), g.pixel_properties().color_space());
    EXPECT_EQ(front.pixel_properties().sample_type(), g.pixel_properties().sample_type());
    ASSERT_NE(front.window_width(), nullptr);
    ASSERT_NE(front.window_center(), nullptr);
    // The front end's copy has float precision, so the reader's value is narrowed before
    // comparing. A value such as 0.1 would otherwise differ between float and double.
    EXPECT_EQ(*front.window_width(), float(*g.window_width()));
    EXPECT_EQ(*front.window_center(), float(*g.window_center()));
    EXPECT_TRUE(front.no_data_samples().empty());
}

}  // namespace

TEST(VorselVG3, ReaderOverAStreamForwardsAndCopies) {
    ByteStream stream(tile_bytes(), true);
    VorselReader reader(0, &stream);
    // Over a bare stream the header is read on request; until then there is no delegate to
    // inspect.
    reader.read_header();
    ASSERT_TRUE(reader.is_vg3());
    const auto* g = dynamic_cast<const VG3Reader*>(reader.delegate());
    ASSERT_NE(g, nullptr);
    expect_same_fields(reader, *g);
    EXPECT_EQ(reader.width(), 40);
    EXPECT_EQ(reader.height(), 30);
    // The range 0 to 255 gives a width of 255 - 0 + 1 = 256 and a centre of (0 + 255) / 2 = 127.5.
    EXPECT_EQ(*reader.window_width(), 256.0);
    EXPECT_EQ(*reader.window_center(), 127.5);
    double y;
    reader.upper_left_y(y);
    EXPECT_EQ(y, 29.0) << "no georeferencing: upper-left y is height - 1";
}

// A world file with the image's base name and the extension VRW replaces the reader's values one
// by one, as far as its lines go. Six lines also set the geo flag.
TEST(VorselVG3, WorldFileOverridesTheReadersGeoreferencing) {
    ScratchFile image("world.vg3");
    ScratchFile world("world.VRW");
    write_bytes(image, tile_bytes());
    struct Case {
        const char* name;
        std::string text;
        bool geo;
        double x_res, y_res, ul_x, ul_y;
    } cases[] = {
        {"six lines", "2.5\n0\n0\n-0.5\n100\n200\n", true, 2.5, 0.5, 100, 200},
        // Five lines: taken, but the geo flag stays the reader's.
        {"five lines", "2.5\n0\n0\n-0.5\n100\n", false, 2.5, 0.5, 100, 29},
        {"long first line", "3" + std::string(150, ' ') + "7\n0\n0\n4\n5\n6\n", true, 3, 4, 5, 6},
        {"no world file", "", false, 1, 1, 0, 29},
    };
    for (const Case& c : cases) {
        // The cases share one path, so the previous case's world file has to go first; the last
        // case would otherwise find it.
        std::remove(world.c_str());
        // Empty text stands for no file at all, not for an empty one.
        if (!c.text.empty()) world.write(c.text);
        // A new reader is built for each case because the world file is picked up during
        // construction.
        VorselFileReader reader(FileSpecification(image.c_str()), 0);
        EXPECT_EQ(reader.has_geo(), c.geo) << c.name;
        double v;
        reader.x_resolution(v);
        EXPECT_EQ(v, c.x_res) << c.name;
        reader.y_resolution(v);
        EXPECT_EQ(v, c.y_res) << c.name;
        reader.upper_left_x(v);
        EXPECT_EQ(v, c.ul_x) << c.name;
        reader.upper_left_y(v);
        EXPECT_EQ(v, c.ul_y) << c.name;
        // Looking for the world file must not change the stored path, which still names the image.
        EXPECT_STREQ(reader.file_specification().path(), image.c_str());
    }
}

namespace {

// The unnamed namespace keeps this function local, so the VG2 test file can have one of the same
// name and signature without a clash when both are linked.
std::vector<uint8_t> decode_level(Image& image, int level) {
    register_transformers();
    VorselNavigator navigator(image);
    navigator.zoom_to(level);
    const Dimension d = image.dimensions_at_level(level);
    navigator.move_to(0, 0, ANCHOR_TOP_LEFT);
    navigator.resize(d.width, d.height, ANCHOR_TOP_LEFT);
    ImageBuffer buffer{PixelProperties()};
    navigator.decode(buffer);
    // Copies the pixels out because the buffer ends with this function. For level 1 of the test
    // image that is 20 x 15 x 3 = 900 bytes.
    return std::vector<uint8_t>(buffer.data(), buffer.data() + size_t(d.width) * d.height * 3);
}

}  // namespace

// Compares the front end with a VG3Reader that reads the file directly, so any difference comes
// from the forwarding and not from the coding.
TEST(VorselVG3, FileReaderDecodesAsTheGenerationReaderDoes) {
    ScratchFile image("decode.vg3");
    write_bytes(image, tile_bytes());
    VorselFileReader reader(FileSpecification(image.c_str()), 0);
    EXPECT_TRUE(reader.is_vg3());
    EXPECT_NE(dynamic_cast<const VG3Reader*>(reader.delegate()), nullptr);
    // One level halves both sides: 40 x 30 becomes 20 x 15.
    EXPECT_EQ(reader.dimensions_at_level(1), Dimension(20, 15));

    // The same file read by the generation reader alone, from position 0.
    StdioStream stream(FileSpecification(image.c_str()), "rb");
    // The test sets the byte order here because it hands the stream to the generation reader
    // itself.
    stream.set_big_endian(true);
    VG3Reader direct(&stream);
    for (int level : {0, 1, 2}) EXPECT_EQ(decode_level(reader, level), decode_level(direct, level)) << level;
}
