#include "fuzz_corpus_writer.h"

#include "metadata_block_builder.h"
#include "vg3_file_builder.h"

namespace Quillmark {
namespace fuzzseed {
namespace {

using Bytes = std::vector<uint8_t>;
using Builder = MetadataBlockBuilder;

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
    seeds.push_back({"repeated_key", Builder().add_uint8("A", {1}).add_uint8("B", {2}).add_uint8("A", {3}).add_end().bytes()});
    seeds.push_back({"version2", Builder(2).add_end().bytes()});
    seeds.push_back({"truncated", truncated(full, full.size() / 2)});

    Builder three;
    three.add_uint8("CUBE", {1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}).add_double("IMAGE::Y_RESOLUTION", {0.25}).add_end();
    seeds.push_back({"three_dimensions", three.bytes()});

    Builder eleven;
    eleven.add_uint8("A", {1});
    eleven.last().override_dimension_count = true;
    eleven.last().dimension_count_override = 11;
    eleven.add_end();
    seeds.push_back({"eleven_dimensions", eleven.bytes()});

    Builder mismatch;
    mismatch.add_uint16("COUNT", {1, 2, 3}, {2, 2}).add_end();
    seeds.push_back({"count_mismatch", mismatch.bytes()});

    Builder unterminated;
    unterminated.add_strings("KEY", {"text"});
    unterminated.last().terminate_key = false;
    unterminated.add_end();
    seeds.push_back({"unterminated_key", unterminated.bytes()});

    Builder texts;
    texts.add_strings("IMAGE::DESCRIPTION", {"a", "bb", "ccc", "dddd"}, {2, 2}).add_int32("NEG", {-1}, {}).add_end();
    seeds.push_back({"text_table", texts.bytes()});

    Builder huge;
    huge.add_uint32("HUGE", {7});
    huge.last().value_count = 0x7FFFFFFF;
    huge.last().sizes = {0x10000, 0x10000};
    huge.add_end();
    seeds.push_back({"huge_count", huge.bytes()});
    return seeds;
}

namespace vb = vg3build;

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

Bytes mosaic_file() {
    vb::FileBuilder f;
    vb::HeaderBody a;
    a.width = 40;
    a.height = 30;
    f.add_header(1, a);
    f.add_planeset(1, 1, 0);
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
    f.add(vb::packet(planeset0, vb::planeset_body(0, 2, 100, 0x80000000, 4)));
    vb::HeaderForm reserved;
    reserved.type = 2;
    reserved.extra_flag_bits = 0x10;
    f.add(vb::packet(reserved, vb::data_body({1})));
    return f.bytes();
}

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
    seeds.push_back({"truncated", truncated(single, single.size() - 3)});
    vb::HeaderForm big;
    big.type = 2;
    seeds.push_back({"data_length_lies",
                     vb::FileBuilder().add(vb::packet(big, vb::data_body_with_length(0xFFFFFFF0u, {1, 2}))).bytes()});
    Bytes past_end = vb::FileBuilder().bytes();
    vb::put_bytes(past_end, vb::packet_header(big, 0x7FFFFFFFFFFFull));
    seeds.push_back({"body_past_end", past_end});
    return seeds;
}

void put_le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Selector byte, a region to check and the header packet body.
Bytes image_info_input(const vb::HeaderBody& body, uint8_t selector = 0, const int32_t* rect = nullptr,
                       uint8_t offset = 0) {
    Bytes out{selector};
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
    const int32_t inner[4] = {10, 5, 20, 25};
    seeds.push_back({"region", image_info_input(region, 3, inner, 1)});
    vb::HeaderBody wide = plain;
    wide.precision = 16;
    wide.range_max = 65535;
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
    deep.levels = 63;
    deep.width = 0x7FFFFFFF;
    deep.height = 0x7FFFFFFF;
    deep.subblock = 65535;
    deep.planes = 31;
    seeds.push_back({"deepest", image_info_input(deep)});
    vb::HeaderBody tiny = plain;
    tiny.width = 1;
    tiny.height = 1;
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
    std::vector<Seed> seeds = vg3_file_seeds();
    vb::GeoForm words = sample_geo();
    words.nodata = vb::pixel_record(2, 7, {0x12, 0x34, 0xFF, 0xFF});
    words.background = vb::pixel_record(0xFFFF, 5, {1, 2});
    seeds.push_back({"pixel_records",
                     vb::FileBuilder().add_header(0, vb::HeaderBody{}).add_geo(0, words).bytes()});
    vb::GeoForm bad = sample_geo();
    bad.extra_flag_bits = 0x10;
    bad.x_resolution = 0;
    seeds.push_back({"bad_geo", vb::FileBuilder().add_header(0, vb::HeaderBody{}).add_geo(0, bad).bytes()});
    vb::HeaderBody four;
    four.bands = 4;
    vb::GeoForm far = sample_geo();
    far.upper_left_x = -1e300;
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

}  // namespace

std::vector<std::string> seed_targets() {
    return {"classical_metadata", "packet_headers", "image_info", "container"};
}

std::vector<Seed> seeds_for(const std::string& target) {
    if (target == "classical_metadata") return classical_metadata_seeds();
    if (target == "packet_headers") return vg3_file_seeds();
    if (target == "image_info") return image_info_seeds();
    if (target == "container") return container_seeds();
    return {};
}

}  // namespace fuzzseed
}  // namespace Quillmark
