// Container, tile list, packet lookup, tile records, image information with
// the mosaic merge, and metadata; whole files from the builder, well formed
// and hostile.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "metadata_block_builder.h"
#include "qm_MemoryIoStream.h"
#include "qm_exception.h"
#include "vg3_container.h"
#include "vg3_classicalImagePacket.h"
#include "vg3_containerPacketLookup.h"
#include "vg3_file_builder.h"
#include "vg3_headerPacket.h"
#include "vg3_imageInfo.h"
#include "vg3_metadataDatabase.h"
#include "vg3_tileRecords.h"

namespace Quillmark {
namespace {

using namespace vg3build;

// What the reader opens: container, image information, metadata.
struct Image {
    // The order of the members matters. The container keeps a raw pointer to the stream, the
    // information one to the container and the metadata one to the information, and members are
    // destroyed in reverse order, so each user goes before what it points to.
    std::unique_ptr<MemoryIoStream> stream;
    std::unique_ptr<VG3Container> container;
    std::unique_ptr<VG3ImageInfo> info;
    std::unique_ptr<VG3MetadataDatabase> metadata;
    // Holds the result of the last step tried; it starts as a failure so that an image on which
    // nothing ran cannot pass for an open one.
    VG3Status status = VG3_FAILURE;
};

// Opens in stages and stops at the first status that is not VG3_OK, leaving the later pointers
// null. A test must therefore check status before it uses info, while container is set in any
// case. The metadata constructor reports trouble by throwing, so with_metadata = true lets an
// exception out of this function.
std::unique_ptr<Image> open_image(const Bytes& file, bool with_metadata = true) {
    std::unique_ptr<Image> im(new Image);
    im->stream = memory_stream(file);
    im->container.reset(new VG3Container(im->stream.get()));
    im->status = im->container->open();
    if (im->status != VG3_OK) return im;
    im->info.reset(new VG3ImageInfo(im->container.get(), 0, im->container->is_mosaic()));
    im->status = im->info->open();
    if (im->status == VG3_OK && with_metadata) im->metadata.reset(new VG3MetadataDatabase(im->info.get()));
    return im;
}

// Sets the size and leaves the rest at the builder's defaults. Several expectations lean on those:
// the single-tile test finds three bands, one byte per sample and two levels without asking for
// them.
HeaderBody tile_body(uint32_t w, uint32_t h) {
    HeaderBody b;
    b.width = w;
    b.height = h;
    return b;
}

// The corners are given as upper left x, y and then lower right x, y. The upper y is normally the
// larger one, as the y axis points up; the resolutions default to 1 so that corner differences
// read directly as sample counts.
GeoForm geo(double ulx, double uly, double lrx, double lry, double xres = 1, double yres = 1) {
    GeoForm g;
    g.upper_left_x = ulx;
    g.upper_left_y = uly;
    g.lower_right_x = lrx;
    g.lower_right_y = lry;
    g.x_resolution = xres;
    g.y_resolution = yres;
    return g;
}

// Two bytes per value, so three values make the six bytes that the record test counts behind its
// three leading ones.
Bytes words(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) put_be(out, v, 2);
    return out;
}

Bytes metadata_block() {
    MetadataBlockBuilder b;
    b.add_double("IMAGE::X_RESOLUTION", {2.5}).add_uint8("IMAGE::NO_DATA_VALUE", {1, 2, 3}).add_end();
    return b.bytes();
}

// The common well-formed file, with four packets: header, plane set, georeferencing and metadata.
// The two pixel records differ in both count and type, so an accessor that mixes them up gives a
// wrong value. The clone test counts these four packets, so adding one here changes its
// expectation.
Bytes single_tile_file() {
    GeoForm g = geo(500.0, 900.0, 563.0, 852.0, 2.0, -2.0);
    g.nodata = pixel_record(3, VG3_PIXEL_BYTES, {7, 8, 9});
    g.background = pixel_record(2, VG3_PIXEL_WORDS, words({300, 400}));
    g.has_value = true;
    g.value = 42;
    return FileBuilder()
        .add_header(0, tile_body(64, 48))
        .add_planeset(0)
        .add_geo(0, g)
        .add_metadata(metadata_block())
        .bytes();
}

TEST(VG3ContainerTest, SingleTileFileOpens) {
    auto im = open_image(single_tile_file());
    ASSERT_EQ(im->status, VG3_OK);
    VG3Container& c = *im->container;
    ASSERT_EQ(c.tile_list()->size(), 1u);
    EXPECT_EQ(c.tile_list()->front().first(), 0);
    EXPECT_EQ(c.tile_list()->front().second(), TILE_KIND_VG3);
    EXPECT_FALSE(c.is_mosaic());
    EXPECT_TRUE(c.file_version().is_current());
    // The scan has to reach the last byte: stopping earlier would mean that a trailing packet was
    // skipped.
    EXPECT_EQ(c.scan_end_position(), static_cast<int64_t>(single_tile_file().size()));

    const VG3ImageInfo& info = *im->info;
    EXPECT_EQ(info.width(), 64u);
    EXPECT_EQ(info.height(), 48u);
    EXPECT_EQ(info.level_count(), 2);
    EXPECT_EQ(info.band_count(), 3);
    EXPECT_EQ(info.bytes_per_sample(), 1u);
    EXPECT_FALSE(info.has_region());
    ASSERT_TRUE(info.has_geo());
    EXPECT_EQ(info.upper_left_x(), 500.0);
    EXPECT_EQ(info.lower_right_y(), 852.0);
    EXPECT_EQ(info.y_resolution(), -2.0);
    // The extent is the width times the x resolution, 64 * 2.0 = 128, and not the distance between
    // the stored corners, which is 563 - 500 = 63.
    EXPECT_EQ(info.x_extent(), 128.0);
    ASSERT_TRUE(info.has_nodata_pixel());
    EXPECT_EQ(info.nodata_pixel()->count(), 3);
    EXPECT_EQ(info.nodata_pixel()->byte_value(2), 9);
    EXPECT_EQ(info.nodata_pixel()->byte_value(3), 0);  // beyond the values
    ASSERT_TRUE(info.has_background_pixel());
    EXPECT_EQ(info.background_pixel()->word_value(1), 400);
    EXPECT_EQ(info.background_pixel()->byte_value(0), 0);  // not a byte record
    EXPECT_EQ(info.geo_record().value(), 42u);
    EXPECT_NE(info.header_packet(), nullptr);
    EXPECT_EQ(info.record()->tile_index(), 0);

    ASSERT_NE(im->metadata, nullptr);
    EXPECT_TRUE(im->metadata->has("IMAGE::X_RESOLUTION"));
    EXPECT_EQ(im->metadata->get("IMAGE::X_RESOLUTION").first_value().get_double(), 2.5);
    EXPECT_TRUE(im->metadata->has("IMAGE::NO_DATA_VALUE"));
    EXPECT_FALSE(im->metadata->has("IMAGE::EOM"));

    // Opening is allowed once. A second call on either object reports a state error instead of
    // scanning again.
    EXPECT_EQ(c.open(), VG3_INVALID_STATE);
    EXPECT_EQ(im->info->open(), VG3_INVALID_STATE);
}

TEST(VG3ContainerTest, RegionGivesTheSizeAndLevels) {
    // The region's corners are inclusive: columns 10 to 59 make 50 and rows 20 to 39 make 20,
    // replacing the tile's own 100 by 80. The level offset is taken off the level count, so 3 - 1
    // leaves 2.
    HeaderBody b = tile_body(100, 80);
    b.levels = 3;
    b.region = true;
    b.x0 = 10;
    b.y0 = 20;
    b.x1 = 59;
    b.y1 = 39;
    b.level_offset = 1;
    auto im = open_image(FileBuilder().add_header(0, b).bytes());
    ASSERT_EQ(im->status, VG3_OK);
    EXPECT_EQ(im->info->width(), 50u);
    EXPECT_EQ(im->info->height(), 20u);
    EXPECT_EQ(im->info->level_count(), 2);
    EXPECT_FALSE(im->info->has_geo());
    EXPECT_EQ(im->metadata->size(), 0u);  // no metadata packet: empty, no error
}

TEST(VG3ContainerTest, TileLists) {
    Bytes vg2 = {'v', 'o', 'r', 's', 2};
    // The container itself accepts the repeated header and lists tile 0 once; the failure comes
    // from the image information, which needs exactly one header for its tile. The container can
    // still be inspected because open_image keeps it after a failure.
    auto two_headers = open_image(
        FileBuilder().add_header(0, tile_body(8, 8)).add_header(0, tile_body(9, 9)).bytes(), false);
    EXPECT_EQ(two_headers->container->tile_list()->size(), 1u);
    EXPECT_FALSE(two_headers->container->is_mosaic());
    EXPECT_EQ(two_headers->status, VG3_INVALID_STATE);  // two header packets for tile 0

    const Bytes mosaic = FileBuilder()
                             .add_header(0, tile_body(8, 8))
                             .add_header(1, tile_body(8, 8))
                             .add_classical_tile(2, vg2)
                             .add_header(2, tile_body(8, 8))
                             .bytes();
    // Tile 2 has a classical packet followed by a header packet. It must appear once, in the place
    // and with the kind of the earlier one, so the list has three entries for four packets.
    auto im = open_image(mosaic, false);
    const VG3TileList& list = *im->container->tile_list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].first(), 0);
    EXPECT_EQ(list[0].second(), TILE_KIND_VG3);
    EXPECT_EQ(list[1].first(), 1);
    EXPECT_EQ(list[2].first(), 2);
    EXPECT_EQ(list[2].second(), TILE_KIND_CLASSICAL);  // the first packet decides
    EXPECT_TRUE(im->container->is_mosaic());
    ValuePair d;
    EXPECT_EQ(im->container->tile(1, d), VG3_OK);
    EXPECT_EQ(d.second(), TILE_KIND_VG3);
    // Tiles are looked up by their index, and one that the file does not mention is an argument
    // error.
    EXPECT_EQ(im->container->tile(5, d), VG3_INVALID_ARGUMENT);

    // A single image whose tile 0 has no header packet.
    auto no_tile0 = open_image(FileBuilder().add_classical_tile(0, vg2).bytes(), false);
    EXPECT_EQ(no_tile0->status, VG3_INVALID_STATE);
}

TEST(VG3ContainerTest, ClassicalPacketExtent) {
    // Five leading bytes and three more make a payload of eight, the length expected from the
    // packet's extent.
    const Bytes vg2 = {'v', 'o', 'r', 's', 2, 9, 9, 9};
    const Bytes file = FileBuilder().add_header(0, tile_body(8, 8)).add_classical_tile(1, vg2).bytes();
    auto im = open_image(file, false);
    ASSERT_EQ(im->status, VG3_OK);
    Packet* p = nullptr;
    // The packet comes back as a plain pointer that the test uses but does not delete. The cast
    // then confirms the concrete type, giving null if the lookup had found some other kind of
    // packet.
    ASSERT_EQ(im->container->find_packet(VG3PacketHeader(7, 0, 0, 1, 0, 0), p), VG3_OK);
    const VG3ClassicalImagePacket* c = dynamic_cast<VG3ClassicalImagePacket*>(p);
    ASSERT_NE(c, nullptr);
    // Start and end are absolute file positions with the end exclusive. The classical packet is
    // the last in the file, so its end equals the file size and its start can index the file's
    // bytes directly.
    EXPECT_EQ(c->end(), static_cast<int64_t>(file.size()));
    EXPECT_EQ(c->end() - c->start(), 8);
    EXPECT_EQ(file[c->start()], 'v');
}

TEST(VG3ContainerTest, MosaicMergesTheTiles) {
    // The corners name the positions of the outermost samples, so a tile from 0 to 100 at
    // resolution 1 has 101 columns. The two tiles share the column at x = 100, which is why the
    // merged width is (200 - 0) / 1 + 1 = 201 and not 202.
    const Bytes file = FileBuilder()
                           .add_header(0, tile_body(101, 101))
                           .add_header(1, tile_body(101, 101))
                           .add_geo(0, geo(0, 100, 100, 0))
                           .add_geo(1, geo(100, 100, 200, 0))
                           .bytes();
    auto im = open_image(file, false);
    ASSERT_EQ(im->status, VG3_OK);
    EXPECT_TRUE(im->info->is_mosaic());
    EXPECT_EQ(im->info->upper_left_x(), 0.0);
    EXPECT_EQ(im->info->upper_left_y(), 100.0);
    EXPECT_EQ(im->info->lower_right_x(), 200.0);
    EXPECT_EQ(im->info->lower_right_y(), 0.0);
    EXPECT_EQ(im->info->width(), 201u);
    EXPECT_EQ(im->info->height(), 101u);

    // Missing georeferencing is no error for a mosaic, but its size comes from the merged corners
    // and not from the tiles, so without any it falls to 1 by 1 even though both tiles are 8 by 8.
    auto no_geo = open_image(
        FileBuilder().add_header(0, tile_body(8, 8)).add_header(1, tile_body(8, 8)).bytes(), false);
    ASSERT_EQ(no_geo->status, VG3_OK);
    EXPECT_EQ(no_geo->info->width(), 1u);
    EXPECT_EQ(no_geo->info->height(), 1u);
}

// Tiles listed in file order (not by index), each found by its own index.
// At 16000 tiles a lookup that walks the whole file per tile takes minutes.
TEST(VG3ContainerTest, MosaicOfManyTilesInFileOrder) {
    const uint32_t n = 16000;
    FileBuilder builder;
    for (uint32_t i = 0; i < n; ++i) {
        // Tiles are written from the highest index down, so position in the list and tile index
        // differ nearly everywhere and a lookup by position picks the wrong tile.
        const uint32_t t = n - 1 - i;
        // Tile t covers x from 8t to 8t + 7. The union runs from 0 to 127999, so the width is
        // 128000 = 8 * n, and y from 8 down to 1 gives a height of 8.
        builder.add_header(t, tile_body(8, 8)).add_geo(t, geo(8.0 * t, 8, 8.0 * t + 7, 1));
    }
    auto im = open_image(builder.bytes(), false);
    ASSERT_EQ(im->status, VG3_OK);
    const VG3TileList& tiles = *im->container->tile_list();
    ASSERT_EQ(tiles.size(), n);
    EXPECT_EQ(tiles.front().first(), static_cast<int32_t>(n - 1));
    EXPECT_EQ(tiles.back().first(), 0);
    EXPECT_EQ(im->info->width(), 8 * n);
    EXPECT_EQ(im->info->height(), 8u);
}

TEST(VG3ContainerTest, MergeRules) {
    // The merge accumulates in a, so each step below starts from the result of the one before. The
    // second b reaches further left, up and down than a, and those three corners have to move.
    VG3TileGeoRecord a, b;
    a.set_geo(0, 100, 100, 0, 1, 1);
    b.set_geo(100, 100, 200, 0, 1, 1);
    ASSERT_TRUE(merge_geo_records(a, b));
    EXPECT_EQ(a.upper_left_x(), 0);
    EXPECT_EQ(a.lower_right_x(), 200);
    b.set_geo(-50, 300, 10, -20, 1, 1);
    ASSERT_TRUE(merge_geo_records(a, b));
    EXPECT_EQ(a.upper_left_x(), -50);
    EXPECT_EQ(a.upper_left_y(), 300);
    EXPECT_EQ(a.lower_right_y(), -20);
    // A different x resolution is refused, because one sample grid cannot describe both tiles.
    b.set_geo(0, 0, 0, 0, 2, 1);
    EXPECT_FALSE(merge_geo_records(a, b));
    // Ordered comparisons with NaN are false, so a test of the form "differs by more than" does
    // not fire. The mosaic test below uses a NaN corner instead, and that is rejected.
    b.set_geo(0, 0, 0, 0, 1, std::nan(""));
    EXPECT_TRUE(merge_geo_records(a, b));  // a NaN is no difference
}

// Tiles that cannot share the mosaic's strips or its georeferencing.
TEST(VG3ContainerTest, MosaicTilesMustFit) {
    const double inf = std::numeric_limits<double>::infinity();
    HeaderBody four_bands = tile_body(8, 8);
    four_bands.bands = 4;
    HeaderBody sixteen_bit = tile_body(8, 8);
    sixteen_bit.precision = 16;
    HeaderBody grey = tile_body(8, 8);
    grey.color_space = 1;
    HeaderBody signed16 = tile_body(8, 8);
    signed16.precision = 15;
    // In each row the second tile departs from a fitting neighbour in one respect. A plain
    // difference in resolution is refused as a state error, while values that can give no usable
    // size are format errors; a corner at 4e9, for instance, needs more samples than 2^31 - 1.
    const struct {
        const char* name;
        HeaderBody second;
        GeoForm geo1;
        VG3Status status;
        // Precision of the first tile. It is 16 only in the last row, where the second tile has
        // 15: the two numbers differ, yet the tiles fit because their samples take the same number
        // of bytes.
        uint8_t first_precision;
    } cases[] = {
        {"band count", four_bands, geo(8, 8, 15, 1), VG3_FORMAT_ERROR, 8},
        {"sample size", sixteen_bit, geo(8, 8, 15, 1), VG3_FORMAT_ERROR, 8},
        {"colour space", grey, geo(8, 8, 15, 1), VG3_FORMAT_ERROR, 8},
        {"zero resolution", tile_body(8, 8), geo(8, 8, 15, 1, 0, 0), VG3_FORMAT_ERROR, 8},
        {"infinite resolution", tile_body(8, 8), geo(8, 8, 15, 1, inf, inf), VG3_FORMAT_ERROR, 8},
        {"NaN corner", tile_body(8, 8), geo(std::nan(""), 8, 15, 1), VG3_FORMAT_ERROR, 8},
        {"size beyond 31 bits", tile_body(8, 8), geo(8, 8, 4e9, 1), VG3_FORMAT_ERROR, 8},
        {"other resolution", tile_body(8, 8), geo(8, 8, 15, 1, 2, 2), VG3_INVALID_STATE, 8},
        {"same sample size, other signedness", signed16, geo(8, 8, 15, 1), VG3_OK, 16},
    };
    for (const auto& c : cases) {
        HeaderBody first = tile_body(8, 8);
        first.precision = c.first_precision;
        const Bytes file = FileBuilder()
                               .add_header(0, first)
                               .add_header(1, c.second)
                               .add_geo(0, geo(0, 8, 7, 1))
                               .add_geo(1, c.geo1)
                               .bytes();
        // Metadata is left out, so the status is that of the container and image information
        // alone. The temporary image lives until the comparison is done.
        EXPECT_EQ(open_image(file, false)->status, c.status) << c.name;
    }
}

TEST(VG3ContainerTest, GeoPayloads) {
    // The payload begins with a flag byte that says which parts follow. Undefined bits in it are a
    // format error, whereas a part that is announced but cut short is a read failure. A zero flag
    // byte alone is a complete record with nothing in it.
    const struct {
        const char* name;
        Bytes payload;
        VG3Status status;
    } cases[] = {
        {"reserved flag bits", Bytes{0x10}, VG3_FORMAT_ERROR},
        {"40 of 48 double bytes", [] {
             Bytes b = geo_payload(geo(1, 2, 3, 4));
             // One flag byte and 40 of the 48 bytes that six doubles need, so the last double is
             // missing.
             b.resize(41);
             return b;
         }(), VG3_READ_FAILED},
        {"no flag byte", Bytes{}, VG3_READ_FAILED},
        {"value cut", Bytes{0x02, 0, 0}, VG3_READ_FAILED},
        {"pixel cut", Bytes{0x04, 0, 3, 5, 1}, VG3_READ_FAILED},
        {"pixel count beyond the payload", Bytes{0x08, 0xFF, 0xFF, 7, 1, 2}, VG3_READ_FAILED},
        {"flags only", Bytes{0x00}, VG3_OK},
    };
    for (const auto& c : cases) {
        // The payload goes in as a raw packet rather than through add_geo, since the builder's own
        // form would not produce the broken ones.
        const Bytes file = FileBuilder()
                               .add_header(0, tile_body(8, 8))
                               .add(packet(data_form(3, 0, 0), data_body(c.payload)))
                               .bytes();
        EXPECT_EQ(open_image(file, false)->status, c.status) << c.name;
    }
}

TEST(VG3ContainerTest, PixelValueRecords) {
    // A record is a two-byte count and a one-byte type, then the values. Three values of type 7
    // take 3 + 3 * 2 = 9 bytes and two of type 5 take 3 + 2 = 5. Type 6 carries no values even
    // though its count is 3, so only the three leading bytes are consumed.
    const struct {
        Bytes bytes;
        uint16_t count;
        uint8_t type;
        uint32_t values;
        int64_t consumed;
    } cases[] = {
        {pixel_record(3, 7, words({1, 2, 3})), 3, 7, 3, 9},
        {pixel_record(3, 6, {}), 3, 6, 0, 3},
        {pixel_record(2, 5, {250, 251}), 2, 5, 2, 5},
        {pixel_record(0, 5, {}), 0, 5, 0, 3},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        // One extra byte follows each record, so a read that goes too far succeeds and is caught
        // by the stream position rather than by the end of the data.
        bytes.push_back(0xEE);
        auto s = memory_stream(bytes);
        VG3PixelValueRecord r;
        ASSERT_EQ(r.read(*s), VG3_OK);
        EXPECT_EQ(r.count(), c.count);
        EXPECT_EQ(r.type(), c.type);
        EXPECT_EQ(r.value_count(), c.values);
        EXPECT_EQ(s->tell(), c.consumed);
        VG3PixelValueRecord copy;
        copy.copy(r);
        EXPECT_EQ(copy.value_count(), c.values);
    }
    VG3PixelValueRecord r;
    auto s = memory_stream(pixel_record(3, 7, words({1, 2, 3})));
    ASSERT_EQ(r.read(*s), VG3_OK);
    EXPECT_EQ(r.word_value(2), 3);
    EXPECT_EQ(r.word_value(3), 0);
    // The largest 32-bit index: doubling it to get a byte offset would overflow 32 bits, so the
    // range check has to come before such arithmetic.
    EXPECT_EQ(r.word_value(0xFFFFFFFFu), 0);
}

TEST(VG3ContainerTest, GeoRecordCopyFreesAbsentPixels) {
    auto im = open_image(single_tile_file(), false);
    ASSERT_EQ(im->status, VG3_OK);
    // The copy must own its pixel records, hence the different pointer with the same value.
    // Copying an empty record over a filled one must also clear what was there; otherwise the
    // target would keep pixels that its source does not have.
    VG3TileGeoRecord target;
    target.copy(im->info->geo_record());
    EXPECT_NE(target.nodata_pixel(), im->info->nodata_pixel());
    EXPECT_EQ(target.nodata_pixel()->byte_value(0), 7);
    VG3TileGeoRecord empty;
    target.copy(empty);
    EXPECT_EQ(target.nodata_pixel(), nullptr);
    EXPECT_FALSE(target.has_geo());
}

TEST(VG3ContainerTest, PacketLookup) {
    // Six packets with five distinct identifiers: the pair (6, 0, 0) occurs twice, and the last
    // packet claims 99 bytes but holds one.
    const Bytes file = FileBuilder()
                           .add_header(0, tile_body(8, 8))
                           .add(packet(data_form(5, 1, 0), data_body({1, 2, 3})))
                           .add(packet(data_form(6, 0, 0), data_body({4})))
                           .add(packet(data_form(6, 0, 0), data_body({5})))
                           .add(packet(data_form(0xFFFFFFFFu, 0, 0), data_body({6})))
                           .add(packet(data_form(9, 0, 0), data_body_with_length(99, {7})))
                           .bytes();
    auto im = open_image(file, false);
    ASSERT_EQ(im->status, VG3_OK);
    VG3PacketIndex index(im->container.get());
    ASSERT_EQ(index.collect(), VG3_OK);  // the broken (9, 0, 0) is not loaded
    EXPECT_EQ(index.available().size(), 5u);
    EXPECT_TRUE(index.is_available(PacketId(5, 1, 0)));
    EXPECT_FALSE(index.is_available(PacketId(5, 0, 0)));
    // A packet can be marked once. Marking it again and marking one that does not exist give the
    // same error.
    EXPECT_EQ(index.mark_used(PacketId(5, 1, 0)), VG3_OK);
    EXPECT_EQ(index.mark_used(PacketId(5, 1, 0)), VG3_INVALID_ARGUMENT);
    EXPECT_EQ(index.mark_used(PacketId(4, 1, 0)), VG3_INVALID_ARGUMENT);

    // One output stream collects all copies. Its size goes from 3 to 4 over two refused copies and
    // one accepted, which shows that the refusals wrote nothing.
    auto out = memory_stream({});
    EXPECT_EQ(index.copy_packet(PacketId(5, 1, 0), *out), VG3_OK);
    EXPECT_EQ(out->size(), 3u);
    EXPECT_EQ(index.copy_packet(PacketId(6, 0, 0), *out), VG3_INVALID_ARGUMENT);  // shared id
    EXPECT_EQ(index.copy_packet(PacketId(7, 0, 0), *out), VG3_INVALID_ARGUMENT);
    // An id of all ones from the file finds its own packet only.
    EXPECT_EQ(index.copy_packet(PacketId(-1, 0, 0), *out), VG3_OK);
    EXPECT_EQ(out->size(), 4u);
    EXPECT_EQ(out->data()[3], 6);
    // The wrong length was no obstacle while identifiers were collected; it comes out when the
    // body is actually read.
    EXPECT_EQ(index.copy_packet(PacketId(9, 0, 0), *out), VG3_FORMAT_ERROR);

    // The lookup answers for presence only, so the identifier shared by two packets counts as
    // contained, although copying it is refused above.
    VG3PacketLookup lookup(im->container.get());
    ASSERT_EQ(lookup.initialize(), VG3_OK);
    EXPECT_EQ(lookup.initialize(), VG3_INVALID_STATE);
    EXPECT_TRUE(lookup.contains(PacketId(6, 0, 0)));
    EXPECT_FALSE(lookup.contains(PacketId(3, 0, 0)));
}

TEST(VG3ContainerTest, CloneAndDuplicateStream) {
    auto im = open_image(single_tile_file(), false);
    ASSERT_EQ(im->status, VG3_OK);
    // The clone is handed over through a raw pointer and belongs to the caller, so it goes into a
    // unique_ptr as soon as the status is known to be good.
    VG3PacketDatabase* copy = nullptr;
    ASSERT_EQ(im->container->clone_database(copy), VG3_OK);
    std::unique_ptr<VG3PacketDatabase> owned(copy);
    EXPECT_EQ(copy->entries().size(), 4u);
    EXPECT_TRUE(copy->file_version().is_current());
    // The stream is moved away from its start first, so that a duplicate opening at 0 would be
    // noticed. The duplicate has to take over position 6, and the byte there is 26.
    im->stream->seek(6, kSeekFromStart);
    std::unique_ptr<IoStream> dup(im->container->duplicate_stream());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->tell(), 6);
    uint8_t b = 0;
    EXPECT_EQ(dup->read(&b, 1), 1u);
    EXPECT_EQ(b, 26);

    // A container that was built but never opened refuses lookups with a state error, even on a
    // stream holding a valid file.
    VG3Container closed(im->stream.get());
    Packet* p = nullptr;
    EXPECT_EQ(closed.find_packet(VG3PacketHeader(1, -1, -1, -1, 255, 255), p), VG3_INVALID_STATE);
}

// Opens the file without metadata and then builds the database inside the try, so the text
// returned belongs to the metadata step alone. An empty result means that nothing was thrown.
std::string metadata_error(const Bytes& block) {
    auto im = open_image(FileBuilder().add_header(0, tile_body(8, 8)).add_metadata(block).bytes(), false);
    EXPECT_EQ(im->status, VG3_OK);
    try {
        VG3MetadataDatabase db(im->info.get());
    } catch (const Exception& e) {
        return e.message();
    }
    return "";
}

TEST(VG3ContainerTest, BadMetadataIsAnError) {
    // The expected text is matched letter for letter, including the spelling "Metdata", so it must
    // not be tidied here alone.
    EXPECT_EQ(metadata_error(MetadataBlockBuilder(2).add_end().bytes()),
              "[4][2423]Error reading Classical Metdata Packet.");
    Bytes cut = metadata_block();
    cut.resize(cut.size() - 3);
    EXPECT_EQ(metadata_error(cut), "[4][2423]Error reading Classical Metdata Packet.");
    EXPECT_EQ(metadata_error(metadata_block()), "");
    // A metadata packet whose own length overruns its body.
    auto im = open_image(FileBuilder()
                             .add_header(0, tile_body(8, 8))
                             .add(packet(data_form(1, 0, 0), data_body_with_length(50, {0, 1})))
                             .bytes(),
                         false);
    ASSERT_EQ(im->status, VG3_OK);
    EXPECT_THROW(VG3MetadataDatabase db(im->info.get()), Exception);
}

TEST(VG3ContainerTest, MalformedFilesEndInKitExceptions) {
    // Pairs each broken file with the status from opening and the message that status turns into.
    // Several statuses can share a text: unsupported files and format errors both report a parsing
    // error.
    const struct {
        const char* name;
        Bytes file;
        VG3Status status;
        const char* text;
    } cases[] = {
        {"bad magic", file_header(3, 0, 26, 113, "VORS"), VG3_UNSUPPORTED,
         "[4][2415]Error parsing Vorsel stream."},
        {"newer version", file_header(3, 0, 26, 114), VG3_UNSUPPORTED,
         "[4][2415]Error parsing Vorsel stream."},
        {"truncated header", Bytes{'v', 'o', 'r'}, VG3_READ_FAILED, "[4][4007]Cannot read stream."},
        {"no tile", file_header(), VG3_INVALID_STATE, "[4][2005]Invalid argument passed to function"},
        {"huge length", [] {
             Bytes f = file_header();
             // A length of 2^62 is far beyond the file, so it has to be rejected by comparing it
             // with what is there, before any position or buffer size is derived from it.
             put_bytes(f, packet_header(header_form(0), 1ull << 62));
             return f;
         }(), VG3_FORMAT_ERROR, "[4][2415]Error parsing Vorsel stream."},
    };
    for (const auto& c : cases) {
        auto im = open_image(c.file, false);
        EXPECT_EQ(im->status, c.status) << c.name;
        try {
            // Converts a status into an exception, the step that links the status codes used
            // inside to the messages seen by callers.
            raise_vg3_status(im->status);
        } catch (const Exception& e) {
            EXPECT_STREQ(e.message(), c.text) << c.name;
        }
    }
}

// Every prefix and every single-byte corruption of a mosaic either opens or
// fails with a status or a kit exception; the sanitizers watch the rest.
TEST(VG3ContainerTest, CutAndCorruptedFilesNeverCrash) {
    // The file holds one of each optional feature that the builder calls here offer: pixel
    // records, a region, a plane set, two georeferencing packets and metadata, so that a damaged
    // byte can land in any of their parsers.
    GeoForm g1 = geo(0, 8, 7, 1);
    g1.nodata = pixel_record(3, VG3_PIXEL_BYTES, {1, 2, 3});
    HeaderBody region = tile_body(8, 8);
    region.region = true;
    region.x1 = 3;
    region.y1 = 3;
    const Bytes file = FileBuilder()
                           .add_header(0, tile_body(8, 8))
                           .add_header(1, region)
                           .add_planeset(0)
                           .add_geo(0, g1)
                           .add_geo(1, geo(8, 8, 15, 1))
                           .add_metadata(metadata_block())
                           .bytes();
    // The undamaged file must open completely. If it did not, the damaged ones would mostly stop
    // at the same early error and exercise little.
    ASSERT_EQ(open_image(file)->status, VG3_OK);
    // Discards the status, since both success and failure are acceptable. Only the library's
    // Exception is caught; an unrelated exception type gets out and fails the test. Metadata stays
    // switched on so that its parser runs too.
    auto attempt = [](const Bytes& f) {
        try {
            open_image(f);
        } catch (const Exception&) {
        }
    };
    // Starts with the empty file and ends one byte short of the whole.
    for (size_t n = 0; n < file.size(); ++n) attempt(Bytes(file.begin(), file.begin() + n));
    for (size_t i = 0; i < file.size(); ++i) {
        // The lowest and highest byte values push counts and lengths to their extremes, and
        // flipping the top bit makes a large change to any byte. Where a byte already has one of
        // these values, that attempt simply repeats the intact file.
        for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(file[i] ^ 0x80)}) {
            Bytes f = file;
            f[i] = v;
            attempt(f);
        }
    }
}

}  // namespace
}  // namespace Quillmark
