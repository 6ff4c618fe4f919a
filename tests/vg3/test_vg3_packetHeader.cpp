// File header, version rule, packet header forms, writing and matching.
#include <gtest/gtest.h>

#include "qm_MemoryIoStream.h"
#include "vg3_file_builder.h"
#include "vg3_fileVersion.h"
#include "vg3_packetHeader.h"

namespace Quillmark {
namespace {

using namespace vg3build;

// Checks file and packet headers in memory, comparing written bytes with literals and with what
// the vg3build helpers encode. For writing, a VG3PacketHeader goes into a MemoryIoStream and
// contents copies the result out. For reading, a HeaderForm describes the encoding, packet_header
// turns it into bytes, and read fills the header object and hands the length back apart from it.
// The matching tests rely on read_back, because a field read from a file and one set by the
// constructor can match differently.
Bytes contents(const MemoryIoStream& s) { return Bytes(s.data(), s.data() + s.size()); }

TEST(VG3FileVersionTest, VersionRuleTable) {
    // A second byte of 1 or a third of 25 is refused, while the first may vary. The fourth passes
    // at 113, fails at 114 and 127, and passes again at 128. That fits a comparison as a signed
    // byte, where 200 counts as -56.
    const struct {
        uint8_t b[4];
        bool supported;
    } cases[] = {
        {{3, 0, 26, 113}, true},  {{9, 0, 26, 0}, true},    {{3, 0, 26, 114}, false},
        {{3, 1, 26, 113}, false}, {{3, 0, 26, 200}, true},  {{3, 0, 26, 127}, false},
        {{3, 0, 26, 128}, true},  {{0, 0, 26, 255}, true},  {{3, 0, 25, 113}, false},
    };
    for (const auto& c : cases) {
        const Bytes file = file_header(c.b[0], c.b[1], c.b[2], c.b[3]);
        auto stream = memory_stream(file);
        VG3FileVersion version(1, 1, 1, 1);
        EXPECT_EQ(version.read_file_header(*stream), c.supported ? VG3_OK : VG3_UNSUPPORTED)
            << int(c.b[1]) << "." << int(c.b[2]) << "." << int(c.b[3]);
        // The bytes are kept even when the version is refused.
        EXPECT_EQ(version, VG3FileVersion(c.b[0], c.b[1], c.b[2], c.b[3]));
    }
    EXPECT_TRUE(VG3FileVersion().is_current());
    // Being current is stricter than being supported: the table accepts a first byte of 9,
    // is_current does not.
    EXPECT_FALSE(VG3FileVersion(9, 0, 26, 113).is_current());
}

TEST(VG3FileVersionTest, ShortOrForeignHeaders) {
    Bytes seven = file_header();
    seven.pop_back();
    VG3FileVersion version;
    EXPECT_EQ(version.read_file_header(*memory_stream(seven)), VG3_READ_FAILED);
    EXPECT_EQ(version.read_file_header(*memory_stream(file_header(3, 0, 26, 113, "vorz"))),
              VG3_UNSUPPORTED);
    EXPECT_EQ(version, VG3FileVersion());  // untouched by a wrong magic

    MemoryIoStream out;
    out.initialize(16);
    out.open();
    ASSERT_EQ(VG3FileVersion(3, 0, 26, 113).write_file_header(out), VG3_OK);
    EXPECT_EQ(contents(out), file_header());
}

// The writer's canonical form, checked against hand-written bytes and
// against the builder's independent encoding.
TEST(VG3PacketHeaderTest, WritesCanonicalForms) {
    MemoryIoStream out;
    out.initialize(64);
    out.open();
    int64_t length_position = -1;
    VG3PacketHeader plain(2, 0, 0, 0, 0, 0);
    ASSERT_EQ(plain.write(out, length_position), VG3_OK);
    // With no optional field the length follows the type and flag bytes directly, at offset 2.
    // write leaves 0xFFFFFFFF there, eight bytes wide and high byte first, until patch_length
    // replaces it.
    EXPECT_EQ(length_position, 2);
    EXPECT_EQ(contents(out), (Bytes{0x02, 0x03, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(plain.encoded_size(), 10u);

    // Sizes build on the 10 bytes of a bare header. kind and sub take 1, 2 or 4 bytes by value,
    // tile and extra 4 when not zero, the version pair 2. So {3, 70000, 5} gives 10 + 1 + 4 + 4 =
    // 19, and {0, 0, 7} with minor 1 gives 10 + 4 + 2 = 16.
    const struct {
        int32_t kind, sub, tile;
        uint32_t extra;
        uint8_t major, minor;
        uint32_t size;
    } cases[] = {
        {255, 0, 0, 0, 0, 0, 11},       {256, 0, 0, 0, 0, 0, 12},     {65536, 0, 0, 0, 0, 0, 14},
        {-1, 0, 0, 0, 0, 0, 14},        {3, 70000, 5, 0, 0, 0, 19},   {1, 0, 0, 9, 0, 0, 15},
        {0, 0, 7, 0, 0, 1, 16},         {2, 1, 0, 0, 1, 0, 14},
    };
    for (const auto& c : cases) {
        MemoryIoStream s;
        s.initialize(64);
        s.open();
        VG3PacketHeader h(4, c.kind, c.sub, c.tile, c.major, c.minor);
        h.set_extra(c.extra);
        ASSERT_EQ(h.write(s, length_position), VG3_OK);
        HeaderForm f;
        f.type = 4;
        f.kind = static_cast<uint32_t>(c.kind);
        f.sub = static_cast<uint32_t>(c.sub);
        f.tile = static_cast<uint32_t>(c.tile);
        f.extra_present = c.extra != 0;
        f.extra = c.extra;
        f.versions = c.major != 0 || c.minor != 0;
        f.major = c.major;
        f.minor = c.minor;
        EXPECT_EQ(contents(s), packet_header(f, 0xFFFFFFFFu)) << c.kind << " " << c.sub;
        EXPECT_EQ(h.encoded_size(), c.size) << c.kind;
        EXPECT_EQ(s.size(), c.size);
    }
}

TEST(VG3PacketHeaderTest, PatchesTheLengthAndReturnsToTheEnd) {
    MemoryIoStream s;
    s.initialize(64);
    s.open();
    VG3PacketHeader h(0, 1, 0, 0, 0, 0);
    int64_t length_position = -1;
    ASSERT_EQ(h.write(s, length_position), VG3_OK);
    const uint8_t body[3] = {7, 8, 9};
    s.write(body, 3);
    ASSERT_EQ(h.patch_length(s, length_position, 0x0102030405060708ull), VG3_OK);
    // The header is 11 bytes and the body 3. A position left just behind the patched field, at 11,
    // would let the next write overwrite the body.
    EXPECT_EQ(s.tell(), 14);
    EXPECT_EQ(contents(s), (Bytes{0x00, 0x43, 1, 1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 9}));
}

// Every form a reader meets: canonical, short lengths, zero fields present,
// version bytes, reserved bits and truncation.
TEST(VG3PacketHeaderTest, ReadsEveryHeaderForm) {
    struct Case {
        const char* name;
        HeaderForm form;
        uint64_t length;
        VG3Status status;
    };
    HeaderForm canonical = data_form(3, 0, 5);
    HeaderForm short_length = canonical;
    short_length.length_width = 1;
    HeaderForm two_byte_length = canonical;
    two_byte_length.length_width = 2;
    HeaderForm four_byte_length = canonical;
    four_byte_length.length_width = 4;
    // Zero values that are spelled out, kind in four bytes and sub in two, although the writer
    // would leave them out. The reader has to take the widths from the header, not from the
    // values.
    HeaderForm zero_fields = data_form(0, 0, 0);
    zero_fields.kind_width = 4;
    zero_fields.sub_width = 2;
    zero_fields.tile_present = 1;
    zero_fields.extra_present = true;
    HeaderForm wide_kind = data_form(3, 0, 5);
    wide_kind.kind_width = 4;
    HeaderForm versions = planeset_form(2, 1);
    versions.major = 0;
    HeaderForm zero_versions = data_form(1, 0, 0);
    zero_versions.versions = true;
    HeaderForm open = data_form(1, 0, 0);
    open.open_length = true;
    HeaderForm reserved4 = data_form(1, 0, 0);
    reserved4.extra_flag_bits = 0x10;
    HeaderForm reserved5 = data_form(1, 0, 0);
    reserved5.extra_flag_bits = 0x20;
    HeaderForm reserved7 = data_form(1, 0, 0);
    reserved7.extra_flag_bits = 0x80;
    const Case cases[] = {
        {"canonical", canonical, 300, VG3_OK},
        {"1-byte length", short_length, 200, VG3_OK},
        {"2-byte length", two_byte_length, 60000, VG3_OK},
        {"4-byte length", four_byte_length, 0x12345678, VG3_OK},
        {"zero fields present", zero_fields, 1, VG3_OK},
        {"wide kind", wide_kind, 9, VG3_OK},
        {"version bytes", versions, 10, VG3_OK},
        {"zero version bytes", zero_versions, 4, VG3_OK},
        {"open length", open, VG3_OPEN_LENGTH, VG3_OK},
        {"reserved bit 4", reserved4, 4, VG3_UNSUPPORTED},
        {"reserved bit 5", reserved5, 4, VG3_UNSUPPORTED},
        {"reserved bit 7", reserved7, 4, VG3_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        Bytes bytes = {0xEE};  // the header starts at 1
        put_bytes(bytes, packet_header(c.form, c.length));
        auto s = memory_stream(bytes);
        s->seek(1, kSeekFromStart);
        // Filled with wildcards and 255s first, so a field absent from the file must be reset:
        // minor_version has to come back as 0 where the form has no version bytes.
        VG3PacketHeader h(0, -1, -1, -1, 255, 255);
        uint64_t length = 0;
        // Rows with a reserved bit go through the same checks below: a refused header is still
        // read to its end, with its length, position and fields set.
        EXPECT_EQ(h.read(*s, length), c.status) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_TRUE(h.position_valid()) << c.name;
        EXPECT_EQ(h.start(), 1) << c.name;
        EXPECT_EQ(h.header_size(), static_cast<int64_t>(bytes.size() - 1)) << c.name;
        EXPECT_EQ(s->tell(), static_cast<int64_t>(bytes.size())) << c.name;  // read whole
        EXPECT_EQ(h.type(), c.form.type) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(h.kind()), c.form.kind) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(h.tile()), c.form.tile) << c.name;
        EXPECT_EQ(h.minor_version(), c.form.versions ? c.form.minor : 0) << c.name;
    }
    // A header read with a short length is smaller than it writes.
    auto s = memory_stream(packet_header(short_length, 5));
    VG3PacketHeader h;
    uint64_t length = 0;
    ASSERT_EQ(h.read(*s, length), VG3_OK);
    // The length takes 1 byte here where write would use 8, so the header is 8 bytes in the file
    // and 15 by encoded_size. Offsets into an existing file have to come from header_size.
    EXPECT_LT(h.header_size(), static_cast<int64_t>(h.encoded_size()));
}

TEST(VG3PacketHeaderTest, TruncatedHeadersFailAtEveryByte) {
    // All optional fields are present, so the cuts below fall inside each of them as well as
    // inside the length.
    HeaderForm f = data_form(70000, 3, 9);
    f.extra_present = true;
    f.extra = 1;
    f.versions = true;
    f.minor = 1;
    const Bytes whole = packet_header(f, 77);
    for (size_t n = 0; n < whole.size(); ++n) {
        auto s = memory_stream(Bytes(whole.begin(), whole.begin() + n));
        VG3PacketHeader h;
        uint64_t length = 0;
        EXPECT_EQ(h.read(*s, length), VG3_READ_FAILED) << n;
    }
}

VG3PacketHeader read_back(const HeaderForm& f) {
    auto s = memory_stream(packet_header(f, 0));
    VG3PacketHeader h;
    uint64_t length = 0;
    EXPECT_EQ(h.read(*s, length), VG3_OK);
    return h;
}

TEST(VG3PacketHeaderTest, TemplateMatching) {
    const VG3PacketHeader any_data(2, -1, -1, -1, 255, 255);
    const VG3PacketHeader exact(2, 3, 0, 5, 0, 0);
    HeaderForm with_extras = data_form(3, 0, 5);
    with_extras.extra_present = true;
    with_extras.extra = 99;
    with_extras.versions = true;
    with_extras.major = 4;
    const VG3PacketHeader read = read_back(with_extras);
    EXPECT_TRUE(any_data.matches(read));
    // A wildcard counts on either side, so the order of the two headers does not matter.
    EXPECT_TRUE(read.matches(any_data));
    EXPECT_TRUE(exact.matches(read));  // extra and versions are not compared
    EXPECT_FALSE(exact.matches(read_back(data_form(3, 0, 6))));
    EXPECT_FALSE(any_data.matches(read_back(planeset_form(5))));
    EXPECT_TRUE(VG3PacketHeader(2, 3, 0, -1, 0, 0).matches(read_back(data_form(3, 0, 77))));

    // All ones from a file is a value, never a wildcard.
    const VG3PacketHeader ones = read_back(data_form(0xFFFFFFFFu, 0, 0xFFFFFFFFu));
    // kind() gives the same -1 that a wildcard holds. The header therefore has to remember, apart
    // from the value, which one it is, or ones would match the header with kind 3 and tile 5
    // below.
    EXPECT_EQ(ones.kind(), -1);
    EXPECT_FALSE(ones.matches(read_back(data_form(3, 0, 5))));
    EXPECT_FALSE(read_back(data_form(3, 0, 5)).matches(ones));
    EXPECT_TRUE(ones.matches(ones));
    EXPECT_TRUE(any_data.matches(ones));
    // A template built from file values matches them exactly.
    const VG3PacketHeader exact_ones =
        VG3PacketHeader::make_template(2, -1, 0, -1, 0, 0, 0);
    // Passed to the constructor, these -1 values would be wildcards; make_template with these
    // arguments keeps them as plain values.
    EXPECT_TRUE(exact_ones.matches(ones));
    EXPECT_FALSE(exact_ones.matches(read_back(data_form(3, 0, 5))));
}

TEST(VG3PacketHeaderTest, CloneKeepsPositionAndFields) {
    HeaderForm f = data_form(3, 4, 5);
    f.extra_present = true;
    f.extra = 6;
    const VG3PacketHeader h = read_back(f);
    std::unique_ptr<VG3PacketHeader> c(h.clone());
    EXPECT_TRUE(c->position_valid());
    EXPECT_EQ(c->header_size(), h.header_size());
    EXPECT_EQ(c->extra(), 6u);
    EXPECT_EQ(c->sub(), 4);
}

TEST(VG3PacketHeaderTest, FieldWidths) {
    // Width 0 means the field is left out. There is no width 3: 65536 goes straight to 4.
    const struct {
        uint32_t value, width;
    } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 4}, {0xFFFFFFFFu, 4}};
    for (const auto& c : cases) EXPECT_EQ(vg3_field_width(c.value), c.width) << c.value;
}

}  // namespace
}  // namespace Quillmark
