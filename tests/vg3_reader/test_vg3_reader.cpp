// The fields a VG3Reader fills from the image information, its geo record
// and its metadata.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metadata_block_builder.h"
#include "qm_exception.h"
#include "reader_fixture.h"
#include "vg3_container.h"
#include "vg3_containerPacketLookup.h"
#include "vg3_file_builder.h"
#include "vg3_tile_encoder.h"

using namespace Quillmark;
using namespace Quillmark::test;
namespace vb = Quillmark::vg3build;

namespace {

// What a single-tile test file holds.
struct TileFileContent {
    // With no georeference the height fixes the upper-left y: 100 rows give 99.
    uint32_t w = 24, h = 100;
    uint16_t bands = 3;
    // Codes the tests below use: 10 opens as RGB with three bands and 5 as multispectral, while 1
    // stands for grey and 11 for CMYK.
    uint8_t color_space = 10;
    uint8_t precision = 8;
    // Signed here, but the reader's window treats both ends as unsigned, so -1 acts as 4294967295.
    int32_t range_min = 0, range_max = 255;
    bool geo = false;
    // Written only when geo is set; a background pixel record placed in it is lost otherwise.
    vb::GeoForm geo_form;
    std::vector<uint8_t> metadata;  // a block, added when not empty
};

// Encodes one synthetic tile at index 0 and appends the optional geo record and metadata block
// after its packets. The result is a complete file in memory, so a test changes only the fields it
// is about.
std::vector<uint8_t> make_file(const TileFileContent& s) {
    fixture::TileFileOptions o;
    o.coding.levels = 2;
    o.coding.subblock_size = 32;
    o.coding.range_min = s.range_min;
    o.coding.range_max = s.range_max;
    o.precision = s.precision;
    o.color_space = s.color_space;
    // The sample values follow the precision and not range_max, so a case can record an odd range
    // such as 0..-1 without changing the pixels.
    const int32_t max = s.precision == 8 ? 255 : 1000;
    vb::FileBuilder f;
    f.add(fixture::encode_tile_packets(fixture::sample_image(s.w, s.h, s.bands, max), o, 0));
    if (s.geo) f.add_geo(0, s.geo_form);
    if (!s.metadata.empty()) f.add_metadata(s.metadata);
    return f.bytes();
}

// The record's count is taken from the list itself, so {7, 8} makes a well-formed record of two
// values that is merely short of a three-band image, not a truncated one.
std::vector<uint8_t> pixel_bytes(std::initializer_list<uint8_t> v) {
    return vb::pixel_record(uint16_t(v.size()), 5, std::vector<uint8_t>(v));
}

}  // namespace

TEST(VG3Reader, FieldsOfAPlainTile) {
    TileFileContent s;
    OpenReader open(make_file(s));
    VG3Reader& r = *open.reader;
    EXPECT_EQ(24, r.width());
    EXPECT_EQ(100, r.height());
    EXPECT_EQ(3, r.band_count());
    EXPECT_EQ(2, r.level_count());
    EXPECT_EQ(COLOR_SPACE_RGB, r.color_space().kind());
    EXPECT_EQ(SAMPLE_UINT8, r.sample_type());
    EXPECT_FALSE(r.dither());
    // container() gives null for this reader; the budget test further down reaches the open file
    // through vg3_container() instead.
    EXPECT_EQ(nullptr, r.container());
    uint8_t version[3] = {};
    r.format_version(version);
    EXPECT_EQ(3, version[0]);
    EXPECT_EQ(0, version[1]);
    EXPECT_EQ(26, version[2]);
    ASSERT_NE(nullptr, r.window_width());
    // The range 0..255 gives a width of 255 - 0 + 1 = 256 and a centre of (0 + 255) / 2 = 127.5.
    EXPECT_EQ(256.0, *r.window_width());
    EXPECT_EQ(127.5, *r.window_center());
    EXPECT_FALSE(r.has_geo());
    // Starts at a value no check expects, so a getter that left it untouched would show up.
    double v = -1;
    r.upper_left_y(v);
    EXPECT_EQ(99.0, v);  // height - 1 without georeferencing
    r.x_resolution(v);
    EXPECT_EQ(1.0, v);
    EXPECT_TRUE(r.no_data_samples().empty());
    EXPECT_TRUE(r.lookup_table().entry_count() == 0);
}

// Width is hi - lo + 1 in 32-bit unsigned arithmetic, and the centre is the mean of both ends
// without wrapping. For 100..4095 that is 3996 and 2097.5; for 0..-1 the upper end is 4294967295,
// so the centre is 2147483647.5 although the width has wrapped.
TEST(VG3Reader, WindowFromTheRecordRangeAsUnsignedValues) {
    struct Case {
        int32_t lo, hi;
        double width, center;
    };
    // range 0..-1 wraps the width to 0 before it becomes a double.
    for (const Case c : {Case{0, 255, 256.0, 127.5}, Case{100, 4095, 3996.0, 2097.5},
                         Case{0, -1, 0.0, 2147483647.5}}) {
        TileFileContent s;
        s.precision = 16;
        s.bands = 1;
        s.color_space = 1;
        s.range_min = c.lo;
        s.range_max = c.hi;
        OpenReader open(make_file(s));
        EXPECT_EQ(c.width, *open.reader->window_width()) << c.lo << ".." << c.hi;
        EXPECT_EQ(c.center, *open.reader->window_center()) << c.lo << ".." << c.hi;
        EXPECT_EQ(SAMPLE_UINT16, open.reader->sample_type());
    }
}

// A geo record takes precedence over the metadata keys, and the two are normalised differently: an
// upper-left y of 0 and a negative resolution are adjusted when they come from the record but kept
// as they are when they come from metadata.
TEST(VG3Reader, GeoreferencingFromTheGeoRecordOrTheMetadata) {
    struct Case {
        const char* name;
        bool geo;
        // Used only when geo is true; the metadata-only case takes its numbers from the keys built
        // in the loop.
        double ul_y, x_res;
        bool metadata;
        double want_ul_y, want_x_res;
        bool want_geo;
    };
    const Case cases[] = {
        {"geo y 0 becomes height-1", true, 0.0, 1.0, false, 99.0, 1.0, true},
        {"geo y 5 kept", true, 5.0, 1.0, false, 5.0, 1.0, true},
        {"geo resolution made absolute", true, 5.0, -2.0, false, 5.0, 2.0, true},
        {"metadata resolution kept as is", false, 0.0, 0.0, true, 0.0, -2.0, true},
        {"geo record wins over metadata", true, 7.0, -3.0, true, 7.0, 3.0, true},
    };
    for (const Case& c : cases) {
        TileFileContent s;
        s.geo = c.geo;
        s.geo_form.upper_left_x = 10.0;
        s.geo_form.upper_left_y = c.ul_y;
        // Corners are pixel positions, both inclusive: 24 columns from 10 end at 33, and 100 rows
        // down from ul_y end at ul_y - 99.
        s.geo_form.lower_right_x = 33.0;
        s.geo_form.lower_right_y = c.ul_y - 99.0;
        s.geo_form.x_resolution = c.x_res;
        s.geo_form.y_resolution = -1.0;
        if (c.metadata) {
            // The values differ from those the geo record yields, so the source of each field can
            // be told from the result. The two rotations also differ from each other, which would
            // expose a swap.
            MetadataBlockBuilder b;
            b.add_double("IMAGE::XY_ORIGIN", {4.0, 0.0})
                .add_double("IMAGE::X_RESOLUTION", {-2.0})
                .add_double("IMAGE::Y_RESOLUTION", {0.5})
                .add_double("IMAGE::X_ROTATION", {0.25})
                .add_double("IMAGE::Y_ROTATION", {0.75})
                .add_end();
            s.metadata = b.bytes();
        }
        OpenReader open(make_file(s));
        const VG3Reader& r = *open.reader;
        double ul_y = -1, x_res = -1, y_res = -1, rot = -1;
        EXPECT_EQ(c.want_geo, r.upper_left_y(ul_y)) << c.name;
        r.x_resolution(x_res);
        r.y_resolution(y_res);
        r.x_rotation(rot);
        EXPECT_EQ(c.want_ul_y, ul_y) << c.name;
        EXPECT_EQ(c.want_x_res, x_res) << c.name;
        // The record's y resolution of -1 is read as 1, and the rotation is 0 even in the case
        // where the metadata carries 0.25.
        if (c.geo) {
            EXPECT_EQ(1.0, y_res) << c.name;
            EXPECT_EQ(0.0, rot) << c.name;
        } else {
            EXPECT_EQ(0.5, y_res) << c.name;
            EXPECT_EQ(0.25, rot) << c.name;
        }
    }
}

// The sources are tried in order: the background pixel record, then the default data value, then
// the no-data value. A record that is present settles the matter even when it yields no samples,
// so a short one or one of type 6 does not fall back to the metadata.
TEST(VG3Reader, NoDataSamplesFromTheBackgroundPixelOrTheMetadata) {
    struct Case {
        const char* name;
        uint8_t precision;
        std::vector<uint8_t> background;  // pixel record, when not empty
        bool default_value, no_data_value;
        std::vector<uint8_t> want;  // sample bytes, little-endian for 16 bits
    };
    // Type 7 holds big-endian words: the bytes 1, 2 are 0x0102 and come out little-endian as 2, 1.
    // Where both metadata keys are present, the default value 11, 12, 13 wins over 21, 22, 23.
    const Case cases[] = {
        {"type 5 with three values", 8, pixel_bytes({7, 8, 9}), false, true, {7, 8, 9}},
        {"type 5 with two values", 8, pixel_bytes({7, 8}), false, true, {}},
        {"type 7 on 16 bits", 16, vb::pixel_record(3, 7, {1, 2, 0, 3, 0, 4}), false, false,
         {2, 1, 3, 0, 4, 0}},
        {"type 6 carries none", 8, vb::pixel_record(3, 6, {}), true, false, {}},
        {"default data value", 16, {}, true, true, {11, 0, 12, 0, 13, 0}},
        {"no-data value on 8 bits", 8, {}, false, true, {21, 22, 23}},
        {"no-data value on 16 bits gives none", 16, {}, false, true, {}},
    };
    for (const Case& c : cases) {
        TileFileContent s;
        s.precision = c.precision;
        s.range_max = c.precision == 8 ? 255 : 1000;
        if (!c.background.empty()) {
            // The background travels inside the geo record, so that record has to be written, with
            // corners matching the 24 x 100 tile.
            s.geo = true;
            s.geo_form.lower_right_x = 23;
            s.geo_form.upper_left_y = 99;
            s.geo_form.background = c.background;
        }
        MetadataBlockBuilder b;
        // The key types stay fixed whatever the precision: the default value is 16-bit and the
        // no-data value 8-bit. That is why the last case, an 8-bit value on a 16-bit image, gives
        // no samples.
        if (c.default_value) b.add_uint16("IMAGE::DEFAULT_DATA_VALUE", {11, 12, 13});
        if (c.no_data_value) b.add_uint8("IMAGE::NO_DATA_VALUE", {21, 22, 23});
        b.add_end();
        s.metadata = b.bytes();
        OpenReader open(make_file(s));
        EXPECT_EQ(c.want, open.reader->no_data_samples()) << c.name;
    }
}

TEST(VG3Reader, BandCountAndColourSpaceAgree) {
    {
        TileFileContent s;  // multispectral takes the record's five bands
        s.bands = 5;
        s.color_space = 5;
        OpenReader open(make_file(s));
        EXPECT_EQ(COLOR_SPACE_MULTISPECTRAL, open.reader->color_space().kind());
        EXPECT_EQ(5, open.reader->band_count());
        EXPECT_EQ(5, open.reader->pixel_properties().samples_per_pixel());
    }
    struct Case {
        uint16_t bands;
        uint8_t color_space;
    };
    // RGB with one band, grey with three, CMYK with three, an unknown code.
    for (const Case c : {Case{1, 10}, Case{3, 1}, Case{3, 11}, Case{3, 7}}) {
        TileFileContent s;
        s.bands = c.bands;
        s.color_space = c.color_space;
        // The mismatch has to be refused while the reader opens; no decode is attempted.
        try {
            OpenReader open(make_file(s));
            ADD_FAILURE() << "opened " << c.bands << " bands in " << int(c.color_space);
        } catch (const Exception& e) {
            EXPECT_STREQ("[4][2415]Error parsing Vorsel stream.", e.message());
        }
    }
}

// Cuts the file at each length from 0 to one byte short of the whole. A prefix may open and even
// decode, but a failure has to be a kit Exception, since another type would escape the catch and
// fail the test. The tile is small because the file is reopened once per byte.
TEST(VG3Reader, TruncatedFilesEndInKitExceptions) {
    TileFileContent s;
    s.w = 20;
    s.h = 12;
    s.geo = true;
    s.geo_form.lower_right_x = 19;
    s.geo_form.upper_left_y = 11;
    const std::vector<uint8_t> file = make_file(s);
    size_t opened = 0;
    for (size_t n = 0; n < file.size(); ++n) {
        const std::vector<uint8_t> prefix(file.begin(), file.begin() + long(n));
        try {
            OpenReader open(prefix);
            // Counted before the decode, so a prefix that opens and then fails to decode is
            // included.
            ++opened;
            decode_with_reader(*open.reader, 0, Region(Dimension(20, 12)));
        } catch (const Exception&) {
        }
    }
    // Guards against a vacuous pass: at least one prefix must have been refused at opening.
    EXPECT_LT(opened, file.size());
}

namespace {

// An image of one or two tiles followed by many small data packets, and
// optionally a classical metadata block.
std::vector<uint8_t> many_packets_file(bool mosaic, const std::vector<uint8_t>& metadata = {}) {
    // The corners 0..63 and 47..0 describe a 64 x 48 image. The second tile is the same form moved
    // 64 columns right, which makes the mosaic 128 wide.
    vb::FileBuilder f;
    vb::GeoForm g;
    g.lower_right_x = 63;
    g.upper_left_y = 47;
    f.add_header(0, vb::HeaderBody()).add_geo(0, g);
    if (mosaic) {
        g.upper_left_x += 64;
        g.lower_right_x += 64;
        f.add_header(1, vb::HeaderBody()).add_geo(1, g);
    }
    // One-byte bodies keep the file small while the packet count, which sets the size of a lookup,
    // grows large.
    for (uint32_t i = 0; i < 4000; ++i) f.add(vb::packet(vb::data_form(7, i, 0), vb::data_body({1})));
    if (!metadata.empty()) f.add_metadata(metadata);
    return f.bytes();
}

}  // namespace

// The packet lookups made while a file opens count beside its packet
// database on the open file's budget, and so does the parse of its
// metadata: past the budget the open ends in the memory error.
TEST(VG3Reader, OpeningCountsItsLookupsAndMetadataOnTheFileBudget) {
    // 20000 empty texts add little data but cost memory for each string once parsed. The 64 KiB
    // spare leaves about 3 bytes per text, too little for the parse.
    MetadataBlockBuilder empties;
    empties.add_strings("EMPTY", std::vector<std::string>(20000)).add_end();
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint64_t spare;  // room beyond the database and one full lookup
        int32_t width;
    };
    const Case cases[] = {
        {"single image", many_packets_file(false), 0, 64},
        {"mosaic", many_packets_file(true), 0, 128},
        {"metadata of many empty texts", many_packets_file(false, empties.bytes()), 64u << 10, 64},
    };
    for (const Case& c : cases) {
        // With the whole budget the file opens, and what the lookups held
        // is given back: the packet database alone stays counted.
        uint64_t database = 0, packets = 0;
        {
            // The stream is declared before the reader, which holds a raw pointer to it, so it is
            // destroyed last.
            std::unique_ptr<Stream> stream = byte_stream(c.file);
            VG3Reader reader(stream.get());
            VG3Container& container = *reader.vg3_container();
            // What is missing from the full budget after opening is what the open file still
            // holds.
            database = MEMORY_BUDGET - container.memory_available();
            packets = container.packet_count();
        }
        const uint64_t lookup = packets * VG3_LOOKUP_ENTRY_BYTES;
        ASSERT_GT(packets, 4000u) << c.what;
        const bool metadata = c.spare != 0;
        // Half a lookup of room makes the lookup itself fail. The metadata case gets room for a
        // full lookup plus the spare, so there the refusal comes from the parse.
        const uint64_t refused_at = database + (metadata ? lookup + c.spare : lookup / 2);
        try {
            std::unique_ptr<Stream> stream = byte_stream(c.file);
            VG3Reader reader(stream.get(), refused_at);
            ADD_FAILURE() << c.what << " opened past the budget";
        } catch (const Exception& e) {
            EXPECT_STREQ("[4][2095]Memory allocation error.", e.message()) << c.what;
        }
        // The exact limit below allows for the database and a lookup only, not for a metadata
        // parse.
        if (metadata) continue;
        std::unique_ptr<Stream> stream = byte_stream(c.file);
        // Exactly one lookup of room is enough, for the mosaic of two tiles as well, so full
        // lookups are never held two at a time. Afterwards that whole room is free again, which
        // shows the lookup was released.
        VG3Reader reader(stream.get(), database + lookup);
        EXPECT_EQ(reader.vg3_container()->memory_available(), lookup) << c.what;
        EXPECT_EQ(reader.width(), c.width) << c.what;
    }
}
