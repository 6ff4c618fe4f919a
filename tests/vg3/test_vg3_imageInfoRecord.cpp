// Image information record: subband table, subblock arithmetic, refusal of
// fields that cannot describe a tile; the header packet's reader and writer.
#include <gtest/gtest.h>

#include <memory>

#include "qm_MemoryIoStream.h"
#include "qm_exception.h"
#include "vg3_file_builder.h"
#include "vg3_headerPacket.h"
#include "vg3_headerPacketReader.h"
#include "vg3_headerPacketWriter.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_packetDatabase.h"

namespace Quillmark {
namespace {

using namespace vg3build;

// Checks the geometry that an image information record derives from its fields, the fields and
// regions it refuses, and how it travels through a header packet. The geometry tests hand the
// result of fields() straight to VG3ImageInfoRecord or to its static checks. The packet tests
// build a body from HeaderBody, wrap it in a file, and let read_header() load it through a packet
// database. written_body() goes the other way and yields bare body bytes, so a read followed by a
// write can be compared byte for byte. Tests change single members of a good set of fields, so a
// refusal points to the changed value.
VG3ImageInfoFields fields(uint32_t w, uint32_t h, uint8_t levels, uint16_t subblock) {
    VG3ImageInfoFields f;
    f.width = w;
    f.height = h;
    f.level_count = levels;
    f.subblock_size = subblock;
    f.band_count = 3;
    f.plane_count = 8;
    f.data_type = VG3_DATA_UINT8;
    return f;
}

// One expected row of the subband table, in the order width, height, rows, columns: {3, 2, 1, 2}
// is a band 3 wide and 2 high, cut into one row of two subblocks.
struct Band {
    uint32_t w, h;
    uint16_t rows, cols;
};

// The count is asserted first so that the loop cannot index subbands the record lacks. A failed
// ASSERT returns from this helper only; the calling test goes on.
void expect_table(const VG3ImageInfoRecord& r, const std::vector<Band>& bands) {
    ASSERT_EQ(r.subband_count(), bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        const VG3SubbandInfo& s = r.subband(static_cast<uint32_t>(i));
        EXPECT_EQ(s.width, bands[i].w) << i;
        EXPECT_EQ(s.height, bands[i].h) << i;
        EXPECT_EQ(s.subblock_rows, bands[i].rows) << i;
        EXPECT_EQ(s.subblock_columns, bands[i].cols) << i;
    }
}

TEST(VG3ImageInfoRecordTest, SubbandTables) {
    const VG3ImageInfoRecord big(fields(1000, 600, 3, 64));
    std::vector<Band> bands(13);
    // Each level halves 1000x600: 500x300, 250x150, 125x75. Subblock counts round up, so 125 / 64
    // gives 2 columns and 75 / 64 gives 2 rows. The smallest size fills five entries because the
    // low band precedes the four of its level.
    for (int i = 0; i <= 4; ++i) bands[i] = {125, 75, 2, 2};
    for (int i = 5; i <= 8; ++i) bands[i] = {250, 150, 3, 4};
    for (int i = 9; i <= 12; ++i) bands[i] = {500, 300, 5, 8};
    expect_table(big, bands);
    // 5 bands of 2 * 2, 4 of 3 * 4 and 4 of 5 * 8 subblocks make 20 + 48 + 160 = 228.
    EXPECT_EQ(big.subblock_total(), 228u);

    // Odd sizes split unevenly: the low half rounds up and the high half rounds down, so 5 becomes
    // 3 and 2, and 3 becomes 2 and 1. Within a level the width changes half first, then the
    // height.
    expect_table(VG3ImageInfoRecord(fields(5, 3, 1, 2)),
                 {{3, 2, 1, 2}, {3, 2, 1, 2}, {2, 2, 1, 1}, {3, 1, 1, 2}, {2, 1, 1, 1}});
    // With no levels the whole image is the only band: 70 / 32 rounds up to 3 columns and 40 / 32
    // to 2 rows.
    const VG3ImageInfoRecord flat(fields(70, 40, 0, 32));
    expect_table(flat, {{70, 40, 2, 3}});
    EXPECT_EQ(flat.subblock_total(), 6u);

    // A one-pixel-wide image has empty high bands: no subblocks, no division.
    const VG3ImageInfoRecord thin(fields(1, 9, 2, 4));
    // Width 1 splits into 1 and 0 at both levels, while height 9 splits into 5 and 4, then 5 into
    // 3 and 2. Empty bands keep their row count and have 0 columns.
    expect_table(thin, {{1, 3, 1, 1}, {1, 3, 1, 1}, {0, 3, 1, 0}, {1, 2, 1, 1}, {0, 2, 1, 0},
                        {1, 5, 2, 1}, {0, 5, 2, 0}, {1, 4, 1, 1}, {0, 4, 1, 0}});
    // The 9s differ from the expected zeros, so the checks also show that both calls write their
    // outputs for an empty band.
    uint16_t row = 9, col = 9;
    thin.subblock_position(2, 0, row, col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    uint32_t w = 9, h = 9;
    thin.subblock_extent(2, 0, w, h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
}

TEST(VG3ImageInfoRecordTest, SubblockArithmetic) {
    const VG3ImageInfoRecord r(fields(1000, 600, 3, 64));
    const struct {
        uint32_t subband, index, w, h;
        uint16_t row, col;
    } cases[] = {
        {0, 0, 64, 64, 0, 0},   {0, 1, 61, 64, 0, 1},  {0, 2, 64, 11, 1, 0},  {0, 3, 61, 11, 1, 1},
        {12, 7, 52, 64, 0, 7},  {12, 39, 52, 44, 4, 7}, {5, 4, 64, 64, 1, 0}, {5, 11, 58, 22, 2, 3},
    };
    // For subband 12, 8 columns wide, index 39 lies in row 39 / 8 = 4 and column 39 % 8 = 7.
    // Subblocks on the right and bottom edges are cut to what is left: 500 - 7 * 64 = 52 wide and
    // 300 - 4 * 64 = 44 high.
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        uint16_t row = 0, col = 0;
        r.subblock_extent(c.subband, c.index, w, h);
        r.subblock_position(c.subband, c.index, row, col);
        EXPECT_EQ(w, c.w) << c.subband << "/" << c.index;
        EXPECT_EQ(h, c.h) << c.subband << "/" << c.index;
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        // The way back must agree: row 4, column 7 of 8 columns gives 4 * 8 + 7 = 39.
        EXPECT_EQ(r.subblock_index(c.subband, row, col), c.index);
    }
}

TEST(VG3ImageInfoRecordTest, RefusesFieldsThatCannotDescribeATile) {
    const struct {
        const char* name;
        void (*change)(VG3ImageInfoFields&);
    } cases[] = {
        {"zero width", [](VG3ImageInfoFields& f) { f.width = 0; }},
        {"zero height", [](VG3ImageInfoFields& f) { f.height = 0; }},
        {"width beyond 31 bits", [](VG3ImageInfoFields& f) { f.width = 0x80000000u; }},
        {"zero bands", [](VG3ImageInfoFields& f) { f.band_count = 0; }},
        {"zero planes", [](VG3ImageInfoFields& f) { f.plane_count = 0; }},
        {"33 planes", [](VG3ImageInfoFields& f) { f.plane_count = 33; }},
        {"64 levels", [](VG3ImageInfoFields& f) { f.level_count = 64; }},
        {"subblock size 0", [](VG3ImageInfoFields& f) { f.subblock_size = 0; }},
        {"65536 subblocks in a row",
         [](VG3ImageInfoFields& f) {
             // One subblock per pixel makes 65536 columns, one more than the 16-bit column count
             // can hold.
             f.width = 65536;
             f.subblock_size = 1;
             f.level_count = 0;
         }},
        {"subblock total beyond 32 bits",
         [](VG3ImageInfoFields& f) {
             // Four bands of 2^30 subblocks each, and the low band.
             f.width = 65535 * 2;
             // The half bands are 65535 wide and high, so a subblock size of 2 gives 32768 rows
             // and columns. Those fit in 16 bits; only the sum over five bands, 5 * 2^30, exceeds
             // 2^32.
             f.height = 65535 * 2;
             f.subblock_size = 2;
             f.level_count = 1;
         }},
        {"data type 15", [](VG3ImageInfoFields& f) { f.data_type = 15; }},
        {"reserved width 3", [](VG3ImageInfoFields& f) { f.reserved_value_width = 3; }},
    };
    // The unchanged fields must pass, or the refusals below would prove nothing about the member
    // each case changes.
    EXPECT_EQ(VG3ImageInfoRecord::check_fields(fields(1000, 600, 3, 64)), VG3_OK);
    VG3ImageInfoFields all_planes = fields(1000, 600, 3, 64);
    all_planes.plane_count = 32;
    EXPECT_EQ(VG3ImageInfoRecord::check_fields(all_planes), VG3_OK);
    VG3ImageInfoFields max_levels = fields(1000, 600, 63, 64);
    EXPECT_EQ(VG3ImageInfoRecord::check_fields(max_levels), VG3_OK);
    // Four subbands per level and the low band: 4 * 63 + 1 = 253. 63 is the highest level count
    // accepted.
    EXPECT_EQ(VG3ImageInfoRecord(max_levels).subband_count(), 253);
    for (const auto& c : cases) {
        VG3ImageInfoFields f = fields(1000, 600, 3, 64);
        c.change(f);
        EXPECT_EQ(VG3ImageInfoRecord::check_fields(f), VG3_FORMAT_ERROR) << c.name;
    }

    const VG3ImageInfoFields f = fields(100, 50, 3, 64);
    // Region corners are inclusive, so 99 and 49 are the last column and row of a 100x50 image,
    // and equal corners describe a single pixel.
    EXPECT_EQ(VG3ImageInfoRecord::check_region(f, {0, 0, 99, 49}, 3), VG3_OK);
    EXPECT_EQ(VG3ImageInfoRecord::check_region(f, {10, 5, 10, 5}, 0), VG3_OK);
    // In turn: one column too far, one row too far, a negative corner, x1 before x0, and y1 before
    // y0.
    const VG3Rect bad[] = {{0, 0, 100, 49}, {0, 0, 99, 50}, {-1, 0, 9, 9}, {5, 0, 4, 9}, {0, 9, 9, 8}};
    for (const VG3Rect& r : bad) EXPECT_EQ(VG3ImageInfoRecord::check_region(f, r, 0), VG3_FORMAT_ERROR);
    // The level offset may equal the level count of 3, as accepted above, but not exceed it.
    EXPECT_EQ(VG3ImageInfoRecord::check_region(f, {0, 0, 9, 9}, 4), VG3_FORMAT_ERROR);
}

TEST(VG3ImageInfoRecordTest, CopyAndEquality) {
    VG3ImageInfoRecord a(fields(1000, 600, 3, 64));
    a.set_region({1, 2, 300, 400}, 1);
    // The target starts with another geometry and no region, so copy() has to replace the subband
    // table and the region as well as the fields.
    VG3ImageInfoRecord b(fields(8, 8, 0, 8));
    b.copy(a);
    EXPECT_TRUE(b.equals(a));
    EXPECT_EQ(b.subblock_total(), 228u);
    EXPECT_EQ(b.region_level_offset(), 1);
    b.set_planeset(3, 2);
    EXPECT_FALSE(b.equals(a));
    VG3ImageInfoFields other = fields(1000, 600, 3, 64);
    // Reserved values count in equality too, although they do not affect the geometry.
    other.reserved1 = 9;
    EXPECT_FALSE(VG3ImageInfoRecord(other).equals(VG3ImageInfoRecord(fields(1000, 600, 3, 64))));
}

// Reads one header packet body through the database.
struct HeaderRead {
    // Declared before the database so that it is destroyed after it: packet bodies are read from
    // this stream only when they are looked up.
    std::unique_ptr<MemoryIoStream> stream;
    VG3PacketDatabase db;
    VG3Status status = VG3_FAILURE;
    VG3HeaderPacket* packet = nullptr;
};

// Returns a heap object because the database keeps using the stream held beside it, and the packet
// pointer must stay good for as long as the caller inspects it.
std::unique_ptr<HeaderRead> read_header(const Bytes& body, HeaderForm form = header_form(4)) {
    std::unique_ptr<HeaderRead> r(new HeaderRead);
    // The second packet puts 80 more bytes behind the body, so a reader that runs past a short
    // body would find data instead of the end of the stream.
    r->stream = memory_stream(FileBuilder().add(packet(form, body)).add(packet(HeaderForm(), Bytes(80, 0x11))).bytes());
    r->db.initialize();
    r->db.register_packet_type(new VG3HeaderPacketFactory);
    // The scan succeeds even for a bad body, since it only indexes packets. The body is parsed in
    // find_packet(), whose status is the one callers examine.
    EXPECT_EQ(r->db.read(*r->stream), VG3_OK);
    Packet* p = nullptr;
    r->status = r->db.find_packet(VG3PacketHeader(1, -1, -1, -1, 255, 255), p);
    r->packet = dynamic_cast<VG3HeaderPacket*>(p);
    if (!p) {
        // A refused body can still leave its record on the unloaded packet
        // object; only the status matters then.
    }
    return r;
}

TEST(VG3HeaderPacketTest, ReadsTheRecord) {
    HeaderBody b;
    b.width = 1000;
    b.height = 600;
    b.levels = 3;
    b.bands = 4;
    b.planes = 12;
    b.subblock = 64;
    b.precision = 15;
    b.range_min = -100;
    b.range_max = 4000;
    b.color_space = 12;
    b.reserved1 = 77;
    b.color_transform = 19;
    b.synthesis = 1;
    b.transform_kind = 3;
    b.reserved2 = 5;
    auto r = read_header(header_body(b));
    ASSERT_EQ(r->status, VG3_OK);
    const VG3ImageInfoRecord& rec = *r->packet->record();
    EXPECT_EQ(rec.tile_index(), 4);
    EXPECT_EQ(rec.width(), 1000u);
    EXPECT_EQ(rec.level_count(), 3);
    EXPECT_EQ(rec.band_count(), 4);
    EXPECT_EQ(rec.plane_count(), 12);
    // No data type is set on the body above; the precision of 15 is what comes back as
    // VG3_DATA_INT16.
    EXPECT_EQ(rec.data_type(), VG3_DATA_INT16);
    EXPECT_EQ(rec.precision(), 15);
    EXPECT_EQ(rec.range_min(), -100);
    EXPECT_EQ(rec.range_max(), 4000);
    EXPECT_EQ(rec.color_space(), 12);
    EXPECT_EQ(rec.reserved1(), 77);
    EXPECT_EQ(rec.color_transform(), 19);
    EXPECT_EQ(rec.synthesis_mode(), 1);
    EXPECT_EQ(rec.transform_kind(), 3);
    EXPECT_EQ(rec.reserved2(), 5);
    EXPECT_FALSE(rec.has_region());
    EXPECT_TRUE(rec.has_record_tag());  // default flags 6 carry bit 2
    EXPECT_EQ(rec.plane_storage(), VG3_PLANE_STORAGE_UNSET);
    EXPECT_EQ(rec.subblock_total(), 228u);
    EXPECT_EQ(r->packet->flags(), 6u);
}

TEST(VG3HeaderPacketTest, FlagWordAndFieldRefusals) {
    // The status depends on what is refused: VG3_UNSUPPORTED for a flag bit, VG3_READ_FAILED for a
    // bad precision or last byte, VG3_FORMAT_ERROR for values that describe no valid tile or
    // region.
    struct Case {
        const char* name;
        HeaderBody body;
        VG3Status status;
    };
    std::vector<Case> cases;
    for (int bit : {0, 6, 8, 13, 14, 18, 40, 63}) {
        HeaderBody b;
        b.flags |= 1ull << bit;
        cases.push_back({"refused flag bit", b, VG3_UNSUPPORTED});
    }
    for (int bit : {1, 7, 16}) {
        HeaderBody b;
        b.flags |= 1ull << bit;
        cases.push_back({"accepted flag bit", b, VG3_OK});
    }
    HeaderBody option;
    option.flags |= 1ull << 17;
    cases.push_back({"bit 17 after the body", option, VG3_UNSUPPORTED});
    HeaderBody precision;
    precision.precision = 12;
    cases.push_back({"precision 12", precision, VG3_READ_FAILED});
    HeaderBody reserved0, reserved6;
    reserved0.reserved2 = 0;
    reserved6.reserved2 = 6;
    cases.push_back({"last byte 0", reserved0, VG3_READ_FAILED});
    cases.push_back({"last byte 6", reserved6, VG3_READ_FAILED});
    HeaderBody levels;
    levels.levels = 64;
    cases.push_back({"64 levels", levels, VG3_FORMAT_ERROR});
    HeaderBody subblock;
    subblock.subblock = 0;
    cases.push_back({"subblock 0", subblock, VG3_FORMAT_ERROR});
    HeaderBody width;
    width.width = 0;
    cases.push_back({"width 0", width, VG3_FORMAT_ERROR});
    HeaderBody planes;
    planes.planes = 40;
    cases.push_back({"40 planes", planes, VG3_FORMAT_ERROR});
    HeaderBody outside;
    outside.region = true;
    // The default body is 64 pixels wide, so column 64 is one past the last.
    outside.x1 = 64;
    outside.y1 = 10;
    cases.push_back({"region outside", outside, VG3_FORMAT_ERROR});
    HeaderBody offset;
    offset.region = true;
    offset.x1 = 10;
    offset.y1 = 10;
    // One more than the default body's 2 levels.
    offset.level_offset = 3;
    cases.push_back({"region level offset above levels", offset, VG3_FORMAT_ERROR});
    for (const Case& c : cases) EXPECT_EQ(read_header(header_body(c.body))->status, c.status) << c.name;

    HeaderForm versioned = header_form(0);
    versioned.versions = true;
    versioned.minor = 1;
    EXPECT_EQ(read_header(header_body(HeaderBody()), versioned)->status, VG3_READ_FAILED);
}

// The reader stays inside the packet's body even when the stream goes on.
TEST(VG3HeaderPacketTest, NeverReadsPastTheBody) {
    const Bytes whole = header_body(HeaderBody());
    // Each prefix must fail although the next packet's bytes follow at once in the stream.
    for (size_t n : {size_t(0), size_t(7), size_t(8), size_t(39)})
        EXPECT_EQ(read_header(Bytes(whole.begin(), whole.begin() + n))->status, VG3_READ_FAILED) << n;
    HeaderBody region;
    region.region = true;
    region.x1 = 5;
    region.y1 = 5;
    const Bytes with_region = header_body(region);
    // Dropping just the last region byte is enough to fail, which shows that the region is held to
    // the body's length too.
    EXPECT_EQ(read_header(Bytes(with_region.begin(), with_region.end() - 1))->status, VG3_READ_FAILED);
    EXPECT_EQ(read_header(with_region)->status, VG3_OK);
}

TEST(VG3HeaderPacketTest, ReservedValueWidthFromFlagBits) {
    const struct {
        uint64_t bits;
        uint8_t width;
    } cases[] = {{0, 0},  {1 << 4, 0}, {1 << 5, 0}, {1 << 3, 0}, {(1 << 3) | (1 << 5), 1},
                 {(1 << 3) | (1 << 4), 2}, {(1 << 3) | (1 << 4) | (1 << 5), 4}};
    for (const auto& c : cases) {
        HeaderBody b;
        // Assigned, not OR-ed, so the default bit 2 is gone and the record tag with it. Bit 3
        // switches the width on; bits 4 and 5 then choose it: 4 alone gives 2, 5 alone gives 1,
        // both give 4, and neither gives 0.
        b.flags = c.bits;
        auto r = read_header(header_body(b));
        ASSERT_EQ(r->status, VG3_OK);
        EXPECT_EQ(r->packet->record()->reserved_value_width(), c.width) << c.bits;
        EXPECT_FALSE(r->packet->record()->has_record_tag());
    }
}

// Writes only the body, without a packet header. The bytes are copied out before the local stream
// is destroyed.
Bytes written_body(VG3HeaderPacket& packet) {
    MemoryIoStream out;
    out.initialize(128);
    out.open();
    VG3HeaderPacketWriter writer(packet);
    EXPECT_EQ(writer.write(out), VG3_OK);
    return Bytes(out.data(), out.data() + out.size());
}

// Whatever the reader takes from a body, the writer puts back.
TEST(VG3HeaderPacketTest, WriterGivesBackWhatTheReaderRead) {
    HeaderBody b;
    // Bits 3 and 4 stand for a reserved value width of 2. Bit 2 is left out, so the round trip
    // also covers a record without its tag.
    b.flags = (1ull << 1) | (1ull << 3) | (1ull << 4) | (1ull << 7) | (1ull << 16);
    b.width = 300;
    b.height = 200;
    b.levels = 4;
    b.precision = 16;
    b.reserved1 = 3;
    b.synthesis = -7;
    b.reserved2 = 4;
    b.region = true;
    b.x0 = 10;
    b.y0 = 20;
    b.x1 = 299;
    b.y1 = 150;
    b.level_offset = 2;
    const Bytes body = header_body(b);
    auto r = read_header(body);
    ASSERT_EQ(r->status, VG3_OK);
    EXPECT_EQ(r->packet->record()->reserved_value_width(), 2);
    EXPECT_EQ(written_body(*r->packet), body);

    // A record built in code carries its own flags into the body.
    VG3ImageInfoFields f = fields(64, 48, 2, 32);
    f.reserved2 = 1;
    f.color_space = 10;
    f.reserved_value_width = 1;
    f.has_record_tag = false;
    VG3HeaderPacket made(VG3PacketHeader(1, 0, 0, 0, 0, 0));
    made.set_record(new VG3ImageInfoRecord(f), true);
    HeaderBody expected;
    // No record tag clears bit 2, and a reserved value width of 1 sets bits 3 and 5.
    expected.flags = (1ull << 1) | (1ull << 3) | (1ull << 5);
    // The fields above give no range, so the default maximum of the expected body has to be
    // cleared to match.
    expected.range_max = 0;
    EXPECT_EQ(written_body(made), header_body(expected));
}

TEST(VG3HeaderPacketTest, OptionByteAndClone) {
    VG3HeaderPacket p(VG3PacketHeader(1, 0, 0, 2, 0, 0));
    EXPECT_EQ(p.flags(), 6u);
    VG3ImageInfoFields f = fields(64, 48, 2, 32);
    f.reserved2 = 1;
    VG3ImageInfoRecord* record = new VG3ImageInfoRecord(f);
    record->set_region({0, 0, 9, 9}, 0);
    p.set_record(record, true);
    // Setting a record that has a region adds bit 15 to the default flags.
    EXPECT_EQ(p.flags(), 6u | (1u << 15));
    std::unique_ptr<Packet> copy(p.clone());
    EXPECT_TRUE(p.equals(*copy));
    // The clone holds its own record, so changing one packet's record leaves the other alone.
    EXPECT_NE(dynamic_cast<VG3HeaderPacket*>(copy.get())->record(), record);
    p.set_option_byte(1);
    EXPECT_TRUE(p.flags() & (1u << 17));
    EXPECT_FALSE(p.equals(*copy));
    MemoryIoStream out;
    out.initialize(128);
    out.open();
    VG3HeaderPacketWriter writer(p);
    EXPECT_THROW(writer.write(out), UnimplementedException);
    // The exception comes after the body and region are written, so the stream already holds both
    // when the caller catches it.
    EXPECT_EQ(out.size(), VG3_HEADER_BODY_SIZE + VG3_HEADER_REGION_SIZE);
    p.set_option_byte(0);
    EXPECT_FALSE(p.flags() & (1u << 17));
}

}  // namespace
}  // namespace Quillmark
