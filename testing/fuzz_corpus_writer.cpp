/*
 * Builds named inputs for a set of fuzz targets, in memory, from fixed values and fixed random
 * seeds. seeds_for maps a target name to the function that makes its list, and those functions
 * share small parts such as truncated, sample_geo and full_metadata_block. Some lists build on
 * others: the container list extends the packet header files, and tile_decode puts a level and a
 * scene in front of each tile file. Where an input begins with parameters, the order and width of
 * the pushed bytes are its format, so they have to change together with the target that parses
 * them.
 */
#include "fuzz_corpus_writer.h"

#include <random>

#include "metadata_block_builder.h"
#include "vg2_file_writer.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_pass_encoder.h"
#include "vg3_passList.h"
#include "vg3_plane_record_writer.h"
#include "vg3_tile_encoder.h"
#include "vg3_file_builder.h"
#include "vg3_sparse_tile.h"

namespace Quillmark {
namespace fuzzseed {
namespace {

using Bytes = std::vector<uint8_t>;
using Builder = MetadataBlockBuilder;

// One block with many value types, several of them at an edge: 255 and 65535 are the largest of
// their types, -1 has all bits set, and NAMES has an empty string in the middle. INPUT_LUT gives
// its six values a shape of 3 by 2. Other seeds cut this block at half its length or at 50 bytes,
// so adding or reordering entries moves where those cuts fall.
Bytes full_metadata_block() {
    Builder b;
    b.add_uint8("U8", {1, 255})
        .add_uint16("U16", {65535})
        .add_uint32("U32", {0xDEADBEEF})
        .add_int8("I8", {-1, 'a', 3})
        .add_int16("I16", {-300})
        .add_int32("I32", {-70000, 70000})
        .add_float("F32", {0.5f})
        .add_double("IMAGE::X_RESOLUTION", {2.5})
        .add_uint16("IMAGE::INPUT_LUT", {1, 2, 3, 4, 5, 6}, {3, 2})
        .add_strings("NAMES", {"red", "", "blue"})
        .add_none("NOTHING")
        .add_end();
    return b.bytes();
}

// Takes the bytes by value, so the caller's copy stays whole and can serve for further seeds. It
// only shortens: a keep at or above the size returns the input unchanged instead of padding it
// with zeros.
Bytes truncated(Bytes bytes, size_t keep) {
    if (keep < bytes.size()) bytes.resize(keep);
    return bytes;
}

std::vector<Seed> classical_metadata_seeds() {
    std::vector<Seed> seeds;
    const Bytes full = full_metadata_block();
    seeds.push_back({"full", full});
    seeds.push_back({"end_only", Builder().add_end().bytes()});
    seeds.push_back({"end_none", Builder().add_end(Builder::NONE).bytes()});
    // Key A comes twice with different values, 1 and then 3, and B stands between them so that the
    // repeats are not adjacent.
    seeds.push_back({"repeated_key", Builder().add_uint8("A", {1}).add_uint8("B", {2}).add_uint8("A", {3}).add_end().bytes()});
    seeds.push_back({"version2", Builder(2).add_end().bytes()});
    seeds.push_back({"truncated", truncated(full, full.size() / 2)});

    Builder three;
    three.add_uint8("CUBE", {1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}).add_double("IMAGE::Y_RESOLUTION", {0.25}).add_end();
    seeds.push_back({"three_dimensions", three.bytes()});

    Builder eleven;
    eleven.add_uint8("A", {1});
    // Only the written dimension count is replaced: the entry declares eleven dimensions but still
    // holds the single value 1.
    eleven.last().override_dimension_count = true;
    eleven.last().dimension_count_override = 11;
    eleven.add_end();
    seeds.push_back({"eleven_dimensions", eleven.bytes()});

    Builder mismatch;
    // Three values against a shape of 2 by 2, which calls for four.
    mismatch.add_uint16("COUNT", {1, 2, 3}, {2, 2}).add_end();
    seeds.push_back({"count_mismatch", mismatch.bytes()});

    Builder unterminated;
    unterminated.add_strings("KEY", {"text"});
    // Without its terminator the key runs on into the bytes that follow, so a reader has to bound
    // its search for the end.
    unterminated.last().terminate_key = false;
    unterminated.add_end();
    seeds.push_back({"unterminated_key", unterminated.bytes()});

    Builder texts;
    texts.add_strings("IMAGE::DESCRIPTION", {"a", "bb", "ccc", "dddd"}, {2, 2}).add_int32("NEG", {-1}, {}).add_end();
    seeds.push_back({"text_table", texts.bytes()});

    Builder huge;
    huge.add_uint32("HUGE", {7});
    // The entry holds one value but declares 2147483647 of them, and its shape of 0x10000 by
    // 0x10000 multiplies to 2^32, which is 0 in 32-bit arithmetic. A size check done in 32 bits
    // would see an empty table.
    huge.last().value_count = 0x7FFFFFFF;
    huge.last().sizes = {0x10000, 0x10000};
    huge.add_end();
    seeds.push_back({"huge_count", huge.bytes()});
    return seeds;
}

namespace vb = vg3build;

// The rectangle is 64 wide (1064.5 - 1000.5) and 48 high (2000.25 - 1952.25), with y falling from
// the upper to the lower edge. The coordinates are multiples of a quarter, so a double holds them
// exactly. Callers get their own copy and alter it for their case.
vb::GeoForm sample_geo() {
    vb::GeoForm g;
    g.upper_left_x = 1000.5;
    g.upper_left_y = 2000.25;
    g.lower_right_x = 1064.5;
    g.lower_right_y = 1952.25;
    g.has_value = true;
    g.value = 7;
    g.nodata = vb::pixel_record(1, 1, {0});
    g.background = vb::pixel_record(3, 1, {255, 255, 255});
    return g;
}

Bytes single_tile_file() {
    vb::FileBuilder f;
    f.add_header(0, vb::HeaderBody{});
    f.add_planeset(0);
    f.add_geo(0, sample_geo());
    f.add_metadata(Builder().add_double("IMAGE::X_RESOLUTION", {2.5}).add_end().bytes());
    return f.bytes();
}

// Two tiles side by side, a third in the classical form with an eight-byte payload, and a metadata
// block. The two planesets are added with different arguments, so one file holds both variants.
Bytes mosaic_file() {
    vb::FileBuilder f;
    vb::HeaderBody a;
    a.width = 40;
    a.height = 30;
    f.add_header(1, a);
    f.add_planeset(1, 1, 0);
    // Starts as a copy, so both tiles are 40 by 30. The region corners are inclusive: 40 to 79 is
    // 40 columns and 0 to 29 is 30 rows, which puts this tile directly to the right of the first.
    vb::HeaderBody b = a;
    b.region = true;
    b.x0 = 40;
    b.y0 = 0;
    b.x1 = 79;
    b.y1 = 29;
    f.add_header(2, b);
    f.add_planeset(2, 0, 2);
    vb::GeoForm g = sample_geo();
    f.add_geo(1, g);
    // Moves the second tile's origin by its 40 columns; the lower right corner is left as it was.
    g.upper_left_x += 40;
    f.add_geo(2, g);
    f.add_classical_tile(3, {'v', 'o', 'r', 's', 2, 0, 0, 0});
    f.add_metadata(full_metadata_block());
    return f.bytes();
}

// Every header form a reader must accept or refuse.
Bytes odd_headers_file() {
    vb::FileBuilder f;
    vb::HeaderForm wide;
    // Small values in wide fields: kind 3 is written with width 4 and sub 1 with width 2, so a
    // reader that assumes the shortest form loses its place. The tile number is the largest that
    // 32 bits hold.
    wide.type = 2;
    wide.kind = 3;
    wide.kind_width = 4;
    wide.sub = 1;
    wide.sub_width = 2;
    wide.extra_present = true;
    wide.extra = 0xABCDEF;
    wide.tile_present = 1;
    wide.tile = 0xFFFFFFFF;
    wide.length_width = 2;
    f.add(vb::packet(wide, vb::data_body({1, 2, 3})));
    vb::HeaderForm raw;
    raw.length_width = 1;
    raw.versions = true;
    raw.major = 1;
    raw.minor = 2;
    f.add(vb::packet(raw, {9, 9}));
    vb::HeaderForm unknown;
    unknown.type = 3;
    unknown.length_width = 4;
    f.add(vb::packet(unknown, {0, 0, 0, 0}));
    vb::HeaderForm planeset = vb::planeset_form(4, 1);
    f.add(vb::packet(planeset, vb::planeset_body(1, 2, 100, 1234, 8)));
    vb::HeaderForm planeset0 = vb::planeset_form(5, 0);
    // Like the planeset before it, but with the offset in four bytes instead of eight. 0x80000000
    // has the top bit set, so it turns negative for a reader that takes the field as signed.
    f.add(vb::packet(planeset0, vb::planeset_body(0, 2, 100, 0x80000000, 4)));
    vb::HeaderForm reserved;
    reserved.type = 2;
    reserved.extra_flag_bits = 0x10;
    f.add(vb::packet(reserved, vb::data_body({1})));
    return f.bytes();
}

// The last packet states no length, so its five bytes can only end where the file ends. It has to
// stay last, since nothing would mark the start of a packet after it.
Bytes open_length_file() {
    vb::HeaderForm open;
    open.open_length = true;
    return vb::FileBuilder().add_header(0, vb::HeaderBody{}).add(vb::packet(open, {1, 2, 3, 4, 5})).bytes();
}

std::vector<Seed> vg3_file_seeds() {
    std::vector<Seed> seeds;
    const Bytes single = single_tile_file();
    seeds.push_back({"single_tile", single});
    seeds.push_back({"mosaic", mosaic_file()});
    seeds.push_back({"odd_headers", odd_headers_file()});
    seeds.push_back({"open_length", open_length_file()});
    seeds.push_back({"header_only", vb::file_header()});
    seeds.push_back({"old_version", vb::FileBuilder().version(3, 0, 26, 200).add_header(0, vb::HeaderBody{}).bytes()});
    seeds.push_back({"refused_version", vb::file_header(3, 0, 26, 114)});
    // Dropping three bytes cuts into the metadata packet at the end of the file and leaves the
    // packets before it whole.
    seeds.push_back({"truncated", truncated(single, single.size() - 3)});
    vb::HeaderForm big;
    big.type = 2;
    // The data claims 0xFFFFFFF0 bytes and has two. Adding 16 to that length in 32 bits gives 0,
    // so a bounds check that sums before comparing would let it through.
    seeds.push_back({"data_length_lies",
                     vb::FileBuilder().add(vb::packet(big, vb::data_body_with_length(0xFFFFFFF0u, {1, 2}))).bytes()});
    Bytes past_end = vb::FileBuilder().bytes();
    // Only the packet header is appended, with a body length that does not fit in 32 bits and no
    // body at all.
    vb::put_bytes(past_end, vb::packet_header(big, 0x7FFFFFFFFFFFull));
    seeds.push_back({"body_past_end", past_end});
    return seeds;
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void put_le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Selector byte, a region to check and the header packet body.
Bytes image_info_input(const vb::HeaderBody& body, uint8_t selector = 0, const int32_t* rect = nullptr,
                       uint8_t offset = 0) {
    // The header body starts at byte 18: one selector byte, four 32-bit corners and one offset
    // byte come before it. The seed cut to 30 bytes therefore keeps at most 12 bytes of the
    // header.
    Bytes out{selector};
    // The corners are inclusive, hence the minus one; a 3 by 1000 image gives 0, 0, 2, 999. This
    // is the rectangle used when the caller passes none.
    const int32_t whole[4] = {0, 0, int32_t(body.width) - 1, int32_t(body.height) - 1};
    for (int i = 0; i < 4; ++i) put_le32(out, uint32_t(rect ? rect[i] : whole[i]));
    out.push_back(offset);
    vb::put_bytes(out, vb::header_body(body));
    return out;
}

std::vector<Seed> image_info_seeds() {
    std::vector<Seed> seeds;
    const vb::HeaderBody plain;
    seeds.push_back({"plain", image_info_input(plain)});
    vb::HeaderBody region = plain;
    region.region = true;
    region.x0 = 8;
    region.y0 = 4;
    region.x1 = 40;
    region.y1 = 30;
    region.level_offset = 1;
    // Lies wholly inside the region set above, columns 8 to 40 and rows 4 to 30.
    const int32_t inner[4] = {10, 5, 20, 25};
    seeds.push_back({"region", image_info_input(region, 3, inner, 1)});
    vb::HeaderBody wide = plain;
    wide.precision = 16;
    wide.range_max = 65535;
    // 6 sets bits 1 and 2, and the shifts add bits 3, 4, 5 and 16. The signed seed below leaves
    // out bits 4 and 16, which makes its flags 46.
    wide.flags = 6 | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 16);
    wide.bands = 4;
    wide.color_space = 12;
    seeds.push_back({"sixteen_bit_tagged", image_info_input(wide)});
    vb::HeaderBody signed16 = plain;
    signed16.precision = 15;
    signed16.range_min = -32768;
    signed16.range_max = 32767;
    signed16.flags = 6 | (1u << 3) | (1u << 5);
    seeds.push_back({"signed_one_byte_reserved", image_info_input(signed16)});
    vb::HeaderBody deep = plain;
    // Extreme values together: a shift by 63 does not fit 32-bit arithmetic, and rounding
    // 0x7FFFFFFF up to whole subblocks of 65535 goes past the largest int32_t.
    deep.levels = 63;
    deep.width = 0x7FFFFFFF;
    deep.height = 0x7FFFFFFF;
    deep.subblock = 65535;
    deep.planes = 31;
    seeds.push_back({"deepest", image_info_input(deep)});
    vb::HeaderBody tiny = plain;
    tiny.width = 1;
    tiny.height = 1;
    // Five levels on a single pixel: a size that is halved and rounded down is already 0 at the
    // first level.
    tiny.levels = 5;
    tiny.subblock = 1;
    seeds.push_back({"one_pixel", image_info_input(tiny)});
    vb::HeaderBody flat = plain;
    flat.levels = 0;
    flat.width = 3;
    flat.height = 1000;
    flat.subblock = 7;
    seeds.push_back({"no_levels", image_info_input(flat)});
    vb::HeaderBody option = plain;
    option.flags = 6 | (1ull << 17);
    seeds.push_back({"option_bit", image_info_input(option)});
    vb::HeaderBody refused = plain;
    // Bit 40 lies above the low 32, so a reader that narrows the flags to 32 bits sees just the 6
    // and misses it.
    refused.flags = 6 | (1ull << 40);
    seeds.push_back({"refused_flag", image_info_input(refused)});
    vb::HeaderBody precision = plain;
    precision.precision = 12;
    seeds.push_back({"bad_precision", image_info_input(precision)});
    vb::HeaderBody last = plain;
    last.reserved2 = 0;
    seeds.push_back({"bad_last_byte", image_info_input(last)});
    seeds.push_back({"versioned", image_info_input(plain, 0xC3)});
    seeds.push_back({"short", truncated(image_info_input(plain), 30)});
    return seeds;
}

std::vector<Seed> container_seeds() {
    // Starts from the packet header seeds, so a file added there reaches this target as well.
    std::vector<Seed> seeds = vg3_file_seeds();
    vb::GeoForm words = sample_geo();
    words.nodata = vb::pixel_record(2, 7, {0x12, 0x34, 0xFF, 0xFF});
    words.background = vb::pixel_record(0xFFFF, 5, {1, 2});
    seeds.push_back({"pixel_records",
                     vb::FileBuilder().add_header(0, vb::HeaderBody{}).add_geo(0, words).bytes()});
    vb::GeoForm bad = sample_geo();
    bad.extra_flag_bits = 0x10;
    // A resolution of 0 makes a division by it come out as infinity or not a number, on top of the
    // extra flag bits.
    bad.x_resolution = 0;
    seeds.push_back({"bad_geo", vb::FileBuilder().add_header(0, vb::HeaderBody{}).add_geo(0, bad).bytes()});
    vb::HeaderBody four;
    four.bands = 4;
    vb::GeoForm far = sample_geo();
    far.upper_left_x = -1e300;
    // -1e300 divided by 1e-300 is beyond the range of a double and becomes infinite, so converting
    // the tile's place to whole pixels has no valid result.
    far.x_resolution = 1e-300;
    seeds.push_back({"mosaic_mismatch", vb::FileBuilder()
                                            .add_header(1, vb::HeaderBody{})
                                            .add_header(2, four)
                                            .add_geo(1, sample_geo())
                                            .add_geo(2, far)
                                            .bytes()});
    seeds.push_back({"bad_metadata", vb::FileBuilder()
                                         .add_header(0, vb::HeaderBody{})
                                         .add_metadata(truncated(full_metadata_block(), 50))
                                         .bytes()});
    return seeds;
}

// Parameters for one run of the encoder. The window from x0 to x1 and y0 to y1 is inclusive and
// must lie inside width by height: the trial of width 5 uses columns 1 to 3. Width, height and
// bands start at 1, since they are written less one.
struct SubblockTrial {
    uint8_t subband;
    uint8_t width, height, bands;
    uint8_t x0, x1, y0, y1;
    uint32_t raw_planes;
    bool cut;
    uint8_t shape;        // bits 6 and 7 of the shape byte: wide rows, short records
    bool sparse;          // a few values apart, the rest 0
    uint16_t max_record;  // records cut to this many bytes (0: whole)
};

// Parameters, then per band: first plane, record count and the records.
Bytes subblock_input(const SubblockTrial& t, uint32_t seed) {
    std::mt19937 rng(seed);
    // Eight parameter bytes. Sizes are stored less one and the window as start and extent, so
    // columns 1 to 3 become 1 and 2. The band count shares its byte with the shape bits: three
    // bands with shape 0xC0 give 0xC2.
    Bytes out{t.subband, uint8_t(t.width - 1), uint8_t(t.height - 1), uint8_t((t.bands - 1) | t.shape),
              t.x0, uint8_t(t.x1 - t.x0), t.y0, uint8_t(t.y1 - t.y0)};
    for (uint8_t b = 0; b < t.bands; ++b) {
        std::vector<int32_t> v(size_t(t.width) * t.height, 0);
        // Each band draws its own magnitude limit: with 1 bit the values are -1, 0 or 1, with 16
        // bits they reach 65535 either way. The number of planes needed therefore varies between
        // bands.
        const int bits = 1 + int(rng() % 16);
        for (int32_t& x : v)
            if (t.sparse ? rng() % 40 == 0 : rng() % 3 != 0) x = (rng() % 2 ? 1 : -1) * int32_t(rng() % (1u << bits));
        const uint8_t first = first_plane_needed(v);
        // A cut trial stops about half way down: a first plane of 16 gives 16 + 15 / 2 = 23, so
        // planes 24 to 31 are left out.
        const uint8_t last = t.cut ? uint8_t(first + (31 - first) / 2) : 31;
        PassEncoder encoder(t.subband, t.width, t.height, t.x0, t.x1, t.y0, t.y1);
        const std::vector<EncodedPlane> planes =
            first > 31 ? std::vector<EncodedPlane>() : encoder.encode(v, first, last, t.raw_planes, b == 1);
        // An empty list comes from a first plane above 31, where the encoder is not run. Such a
        // band is written as plane 0 with a count of 0, and front() must not be called on it.
        out.push_back(planes.empty() ? 0 : planes.front().plane);
        out.push_back(uint8_t(planes.size()));
        for (const EncodedPlane& e : planes) {
            Bytes bytes = e.bytes;
            if (t.max_record != 0 && bytes.size() > t.max_record) bytes.resize(t.max_record);
            // Bit 0 is set in each record and bit 1 marks a raw one, so the byte is 1 or 3. The
            // length that follows is taken after the cut, so a shortened record is short of data
            // but the next one still starts where it should.
            out.push_back(uint8_t(1 | (e.raw ? 2 : 0)));
            out.push_back(uint8_t(bytes.size()));
            out.push_back(uint8_t(bytes.size() >> 8));
            vb::put_bytes(out, bytes);
        }
    }
    return out;
}

std::vector<Seed> subblock_decoder_seeds() {
    const SubblockTrial trials[] = {
        {0, 8, 8, 1, 0, 7, 0, 7, 0, false, 0, false, 0},
        {1, 16, 4, 2, 0, 15, 0, 3, 0, true, 0, false, 0},
        {2, 5, 13, 1, 1, 3, 2, 12, 0xFF000000u, false, 0, false, 0},
        {3, 32, 32, 3, 4, 30, 0, 31, 0xF0F0F0F0u, true, 0, false, 0},
        {4, 1, 1, 1, 0, 0, 0, 0, 0, false, 0, false, 0},
        {7, 32, 3, 2, 0, 31, 1, 1, 0xFFFFFFFFu, false, 0, false, 0},
        {12, 9, 9, 3, 0, 8, 0, 8, 0x0000FFFFu, true, 0, false, 0},
        // Wide sparse rows; then the same with records cut to a few bytes.
        {5, 240, 6, 2, 3, 230, 0, 5, 0, true, 0x40, true, 0},
        {8, 200, 4, 3, 0, 199, 0, 3, 0x00100000u, false, 0xC0, true, 7},
    };
    std::vector<Seed> seeds;
    uint32_t n = 0;
    for (const SubblockTrial& t : trials) {
        // The random seed follows the position in the table, so inserting a trial changes the
        // names and the data of those after it, while appending leaves them alone.
        seeds.push_back({"trial" + std::to_string(n), subblock_input(t, 1000 + n)});
        ++n;
    }
    // A 4 by 4 subblock of one band with a full window, then a first plane of 5 with a count of 0:
    // a band that names a plane but brings no records.
    seeds.push_back({"no_records", Bytes{1, 3, 3, 0, 0, 3, 0, 3, 5, 0}});
    return seeds;
}

using fixture::CoefficientPlane;

std::vector<CoefficientPlane> seed_image(uint32_t w, uint32_t h, uint16_t bands, int32_t max, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<CoefficientPlane> image;
    for (uint16_t b = 0; b < bands; ++b) {
        CoefficientPlane p(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The divisor keeps the ramp below max for up to four bands. With five it can go
                // past: at 10 by 7 the last pixel of the last band gives 27 + 12 + 68 = 107 over
                // 104.
                const int64_t ramp = (int64_t(x) * 3 + y * 2 + b * 17) * max / (3 * w + 2 * h + 60);
                const int64_t v = ramp + int64_t(rng() % 9) - 4;
                // Both bounds are needed: the noise runs from -4 to 4, so dark corners can fall
                // below 0, and the top of the ramp can exceed max.
                p.at(x, y) = int32_t(v < 0 ? 0 : v > max ? max : v);
            }
        image.push_back(p);
    }
    return image;
}

struct TileCase {
    const char* name;
    uint32_t width, height;
    uint16_t bands;
    uint8_t space;
    int32_t transform;
    uint8_t precision, order, minor, levels;
    uint16_t subblock;
    uint32_t raw;
    uint8_t cut;
};

// Rows are filled by position in the order of the struct's fields. The region and split files pick
// rows 1 and 2 by index, so a row inserted before them changes those seeds too.
const TileCase kTileCases[] = {
    {"grey", 19, 13, 1, 1, 1, 8, 1, 0, 2, 8, 0, 0},
    {"rgb_lifting", 24, 17, 3, 10, 4, 8, 1, 0, 2, 16, 0, 0},
    {"rgb16_varint_order5", 17, 20, 3, 10, 10, 16, 5, 1, 3, 8, 0, 0},
    {"dc_raw_order2", 21, 11, 3, 10, 20, 8, 2, 0, 1, 16, 0xFF000000u, 0},
    {"cmyk", 12, 12, 4, 11, 16, 8, 1, 1, 2, 8, 0, 2},
    {"four_band", 9, 14, 4, 12, 13, 8, 5, 0, 2, 4, 0, 0},
    {"five_band16", 10, 7, 5, 5, 19, 16, 1, 0, 1, 8, 0xF0F0F0F0u, 3},
};

fixture::TileFileOptions tile_options(const TileCase& c) {
    fixture::TileFileOptions o;
    o.coding.levels = c.levels;
    o.coding.subblock_size = c.subblock;
    o.coding.color_transform = c.transform;
    o.coding.range_max = c.precision == 16 ? 65535 : 255;
    o.coding.raw_planes = c.raw;
    o.coding.cut_planes = c.cut;
    o.color_space = c.space;
    o.precision = c.precision;
    o.order_type = c.order;
    o.planeset_minor = c.minor;
    return o;
}

// Uses the same maximum as range_max in tile_options, 65535 for precision 16 and 255 otherwise.
// The two choices have to stay in step, or samples leave the declared range.
std::vector<CoefficientPlane> tile_image(const TileCase& c, uint32_t seed) {
    return seed_image(c.width, c.height, c.bands, c.precision == 16 ? 65535 : 255, seed);
}

// The same tile with its records stored at an offset: the bodies right
// after the planeset body, the headers after them.
Bytes split_tile_file(const TileCase& c) {
    const fixture::TileFileOptions o = tile_options(c);
    const std::vector<CoefficientPlane> image = tile_image(c, 77);
    // The coefficients are cut into coded subblocks with the same options that tile_options gives
    // the ordinary files, so only the storage of the records differs.
    const fixture::SubbandPyramid pyramid = fixture::encode_coefficients(image, o.coding);
    const fixture::EncodedSubblocks coded(pyramid, o.coding);

    VG3ImageInfoFields f;
    f.width = c.width;
    f.height = c.height;
    f.level_count = c.levels;
    f.band_count = c.bands;
    f.plane_count = 32;
    f.subblock_size = c.subblock;
    f.data_type = c.precision == 16 ? 7 : 5;
    f.range_max = o.coding.range_max;
    f.color_space = c.space;
    f.color_transform = c.transform;
    f.reserved2 = 1;
    f.has_record_tag = true;
    f.planeset_flags = c.order;
    f.plane_storage = 2;
    const VG3ImageInfoRecord record(f);
    PlaneRecordWriter writer(record, c.order, RecordHeaderFormat::varint);
    for (const auto& entry : coded.planes())
        for (const EncodedPlane& plane : entry.second) {
            PlaneRecordContent content;
            content.payload = plane.bytes;
            // The map key holds its parts in another order than SubblockKey: its element 0 goes
            // third, after elements 1 and 2.
            content.raw = plane.raw;
            writer.set_record(SubblockKey{std::get<1>(entry.first), std::get<2>(entry.first),
                                          std::get<0>(entry.first), plane.plane},
                              content);
        }
    Bytes headers, bodies;
    writer.write_split(headers, bodies);
    const size_t body_size = 18;  // flags, storage, data length, 8-byte offset
    // The offset counts from the start of the planeset body and points at the record headers. With
    // 1000 bytes of record bodies it is 18 + 1000 = 1018, which is right only while the bodies are
    // appended before the headers.
    Bytes planeset = vb::planeset_body(c.order, 2, bodies.size(), int64_t(body_size + bodies.size()), 8);
    vb::put_bytes(planeset, bodies);
    vb::put_bytes(planeset, headers);

    // Repeats the values given to the record fields above. The records were written for those
    // values, so a change to one set has to be made in the other.
    vb::HeaderBody h;
    h.width = c.width;
    h.height = c.height;
    h.levels = c.levels;
    h.bands = c.bands;
    h.planes = 32;
    h.subblock = c.subblock;
    h.precision = c.precision;
    h.range_max = o.coding.range_max;
    h.color_space = c.space;
    h.color_transform = uint8_t(c.transform);
    return vb::FileBuilder().add_header(0, h).add(vb::packet(vb::planeset_form(0, 1), planeset)).bytes();
}

Bytes region_tile_file() {
    TileCase c = kTileCases[1];
    fixture::TileFileOptions o = tile_options(c);
    // Changes only this copy of the options; the image still has all 24 by 17 samples of its case.
    o.set_region(3, 2, 20, 15, 1);
    return fixture::encode_tile_file(tile_image(c, 5), o);
}

std::vector<Seed> tile_file_seeds() {
    std::vector<Seed> seeds;
    uint32_t n = 0;
    for (const TileCase& c : kTileCases) seeds.push_back({c.name, fixture::encode_tile_file(tile_image(c, ++n), tile_options(c))});
    seeds.push_back({"split_storage", split_tile_file(kTileCases[2])});
    seeds.push_back({"region", region_tile_file()});
    // Refers into the vector itself. The push below builds its argument before storage can move,
    // but the reference must not be used after it.
    const Bytes& grey = seeds.front().bytes;
    seeds.push_back({"grey_truncated", truncated(grey, grey.size() * 2 / 3)});
    return seeds;
}

// Level and scene corners ahead of each tile file.
std::vector<Seed> tile_decode_seeds() {
    struct Scene { int8_t level; int16_t x0, y0, x1, y1; };
    const Scene scenes[] = {{0, 0, 0, 8, 6}, {1, 1, 1, 9, 7}, {0, 2, 3, 15, 12}, {2, 0, 0, 2, 2}};
    std::vector<Seed> seeds;
    uint32_t n = 0;
    for (const Seed& file : tile_file_seeds()) {
        // The four scenes are dealt out in turn, so the fifth file gets the first scene again.
        // Adding a tile case shifts the pairing of the files that follow it.
        const Scene& s = scenes[n++ % 4];
        // Nine bytes go before the file: the level, then four 16-bit corners, low byte first.
        Bytes in{uint8_t(s.level)};
        for (int16_t v : {s.x0, s.y0, s.x1, s.y1}) {
            in.push_back(uint8_t(v));
            in.push_back(uint8_t(uint16_t(v) >> 8));
        }
        vb::put_bytes(in, file.bytes);
        seeds.push_back({file.name, in});
    }
    return seeds;
}

// One seed per hostile size the huge tile target knows of: the parameters,
// then the plane records (a single skip unless records are given).
std::vector<Seed> huge_tile_seeds() {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t levels;
        uint16_t subblock;
        int8_t level;
        uint8_t placement;
        int32_t x, y;
        uint8_t scene_w, scene_h;
        uint8_t records;  // tiny records per plane of the first subblock
    };
    // The sizes are chosen so that ordinary 32-bit sums go wrong. In block_row_end_near_2_31 the
    // last row of 65535-high subblocks starts at 2147450880, and its full end at 2147516415 is
    // past the largest int32_t. The placement byte packs two 2-bit fields, so 3 | 3 << 2 is 15.
    const Case cases[] = {
        {"wide_level_right_edge", 1610612800u, 64, 1, 16384, 0, 1 | 1 << 2, 0, 0, 16, 8, 0},
        {"magnified_far_corner", 120, 90, 2, 32, -24, 1 | 1 << 2, 0, 0, 20, 9, 0},
        {"magnified_beyond_bound", 120, 90, 2, 32, -60, 1 | 1 << 2, 3, 3, 4, 4, 0},
        {"block_row_end_near_2_31", 3, 2147483000u, 0, 65535, 0, 1 | 1 << 2, 0, 0, 3, 4, 0},
        {"scene_from_int32_min", 40, 30, 2, 16, 0, 2 | 2 << 2, 0, 0, 4, 2, 0},
        {"scene_to_int32_max", 40, 30, 2, 16, 1, 3 | 3 << 2, 0, 0, 4, 2, 0},
        {"wide_image_tall_subblocks", 100000000u, 64, 3, 2048, 0, 0, 50000000, 0, 64, 1, 0},
        {"long_thin_tile", 14000000u, 16, 2, 256, 0, 1, 0, 0, 64, 16, 0},
        {"largest_declared", 0x7FFFFFFFu, 0x7FFFFFFFu, 4, 65535, 1, 1 | 1 << 2, 0, 0, 4, 4, 0},
        {"large_tile_with_records", 65536, 65536, 4, 512, 0, 0, 0, 0, 1, 1, 7},
    };
    std::vector<Seed> seeds;
    for (const Case& c : cases) {
        fixture::SparseTileOptions o;
        o.width = c.width;
        o.height = c.height;
        o.levels = c.levels;
        o.subblock = c.subblock;
        // Has to agree with the plane count written below, where eight is stored as 7.
        o.planes = 8;
        // Fills planes 1 to 7 of the first subblock when records is 7; plane 0 gets no record.
        // With records at 0 the loop does nothing.
        for (uint8_t p = 1; p <= c.records; ++p) {
            fixture::SparseRecord r;
            r.key = SubblockKey{0, 0, 0, p};
            r.payload = {0x5A, 0xA5, uint8_t(p), 0x3C};
            o.records.push_back(r);
        }
        Bytes in;
        // Appends the low bytes of v, lowest first. Signed values are cast to unsigned of their
        // own width before the call, so a level of -24 is stored as 0xE8.
        auto le = [&in](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) in.push_back(uint8_t(v >> (8 * i)));
        };
        le(c.width, 4);
        le(c.height, 4);
        le(c.levels, 1);
        le(c.subblock, 2);
        le(0, 1);  // one band
        le(7, 1);  // eight planes
        le(0, 1);  // DC shift on
        le(uint8_t(c.level), 1);
        le(c.placement, 1);
        le(uint32_t(c.x), 4);
        le(uint32_t(c.y), 4);
        le(c.scene_w - 1u, 1);
        le(c.scene_h - 1u, 1);
        // With no records the input ends after its 26 parameter bytes.
        if (c.records != 0) vb::put_bytes(in, fixture::sparse_plane_bytes(o));
        seeds.push_back({c.name, in});
    }
    return seeds;
}

// Second-generation files from the writer: regular layouts of several
// shapes, gaps, metadata, an irregular grid, and a few malformed ones.
std::vector<Seed> vg2_container_seeds() {
    using namespace vg2write;
    std::vector<Seed> seeds;
    seeds.push_back({"regular_1band", write_file(regular_file(1, 1, 40, 30, 12, 5))});
    seeds.push_back({"regular_3band_2level", write_file(regular_file(3, 2, 70, 45, 16, 6))});
    seeds.push_back({"one_block_level0", write_file(regular_file(2, 0, 9, 4, 64, 3))});
    File with_metadata = regular_file(2, 1, 30, 30, 10, 4);
    with_metadata.with_metadata = true;
    with_metadata.metadata = MetadataBlockBuilder().add_uint8("IMAGE::NO_DITHER", {1}).add_end().bytes();
    seeds.push_back({"metadata", write_file(with_metadata)});
    // The loop below removes exactly one of the three bands of each block, since (e + n + b) % 3
    // is 0 for one b: entry 1, block 0 loses band 2. The missing band shifts from block to block,
    // and entry 2 then loses its blocks altogether.
    File gaps = regular_file(3, 1, 36, 28, 9, 4);
    for (size_t e = 0; e < gaps.entries.size(); ++e)
        for (size_t n = 0; n < gaps.entries[e].blocks.size(); ++n)
            for (size_t b = 0; b < 3; ++b)
                if ((e + n + b) % 3 == 0) gaps.entries[e].blocks[n].bands[b].present = false;
    gaps.entries[2].blocks.clear();
    seeds.push_back({"gaps", write_file(gaps)});
    File bricks;
    bricks.width = 100;
    bricks.height = 60;
    Entry entry;
    // Inclusive corners that cover 100 by 60 without gap or overlap. The joints differ between the
    // rows, at columns 30 and 60, then 15 and 45, then 80, so no column and row grid describes the
    // layout.
    const int32_t rects[][4] = {{0, 0, 29, 9},   {30, 0, 59, 9},  {60, 0, 99, 9}, {0, 10, 14, 19},
                                {15, 10, 44, 19}, {45, 10, 99, 19}, {0, 20, 79, 59}, {80, 20, 99, 59}};
    for (const auto& r : rects) {
        Block block;
        block.x0 = r[0], block.y0 = r[1], block.x1 = r[2], block.y1 = r[3];
        Band band;
        band.subblock_width = 16;
        band.subblock_height = 16;
        // One payload for each subblock the block is counted to have; k makes the payloads differ,
        // so a mix-up between subblocks can show.
        for (int64_t k = 0; k < subblock_count(block, 16, 16); ++k) band.segments.push_back(sample_payload(0, 1, 2, int32_t(k)));
        block.bands = {band};
        entry.blocks.push_back(block);
    }
    bricks.entries = {entry};
    seeds.push_back({"bricks", write_file(bricks)});
    File lying = regular_file(1, 1, 20, 20, 10, 5);
    lying.entries[1].override_block_count = true;
    // Declares 1000 blocks while the entry keeps its real ones, so a reader that trusts the count
    // runs past the table.
    lying.entries[1].block_count = 1000;
    seeds.push_back({"lying_block_count", write_file(lying)});
    File zero = regular_file(1, 1, 20, 20, 10, 5);
    zero.entries[0].blocks[0].bands[0].override_offsets = true;
    // Keeps one offset per segment, so the table has its proper length and only the values are
    // wrong.
    zero.entries[0].blocks[0].bands[0].offsets.assign(zero.entries[0].blocks[0].bands[0].segments.size(), 0);
    seeds.push_back({"zero_offsets", write_file(zero)});
    return seeds;
}

}  // namespace

// The same 13 names as in seeds_for, which compares them as text. A new target has to be entered
// in both functions.
std::vector<std::string> seed_targets() {
    return {"classical_metadata", "packet_headers", "image_info", "container", "subblock_decoder",
            "plane_records",      "tile_decode",     "frontend",        "huge_tile",
            "vg2_huffman", "vg3_reader", "vg2_container",
            "vg2_decode"};
}

// An unknown name gives an empty list rather than an error, so a misspelt target just ends up
// without seeds.
std::vector<Seed> seeds_for(const std::string& target) {
    if (target == "classical_metadata") return classical_metadata_seeds();
    if (target == "packet_headers") return vg3_file_seeds();
    if (target == "image_info") return image_info_seeds();
    if (target == "container") return container_seeds();
    if (target == "subblock_decoder") return subblock_decoder_seeds();
    if (target == "plane_records") return tile_file_seeds();
    if (target == "tile_decode") return tile_decode_seeds();
    if (target == "frontend") return frontend_seeds();
    if (target == "huge_tile") return huge_tile_seeds();
    if (target == "vg2_huffman") return vg2_huffman_seeds();
    if (target == "vg3_reader") return vg3_reader_seeds();
    if (target == "vg2_container") return vg2_container_seeds();
    if (target == "vg2_decode") return vg2_decode_seeds();
    return {};
}

}  // namespace fuzzseed
}  // namespace Quillmark
