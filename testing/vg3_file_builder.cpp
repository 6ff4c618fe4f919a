/*
 * Assembles VG3 bytes in plain vectors by appending fields, most significant byte first. A
 * HeaderForm describes one packet; packet_header turns it into two flag bytes and the optional
 * fields, and packet puts the body behind it. FileBuilder keeps the file header apart from the
 * packets and joins the two in bytes(), so packets stand in the file in the order of the calls.
 * Values go out without checks, so agreement between fields is up to the caller.
 */
#include "vg3_file_builder.h"

#include <cstring>

#include "qm_MemoryIoStream.h"

namespace Quillmark {
namespace vg3build {

namespace {

// Bytes needed for a field, where 0 means the field is left out: 0 gives 0, 255 gives 1, 300 gives
// 2 and 65536 gives 4, since there is no 3-byte form.
int minimal_width(uint32_t v) { return v == 0 ? 0 : v < 256 ? 1 : v < 65536 ? 2 : 4; }

uint8_t width_code(int width) { return width == 0 ? 0 : width == 1 ? 1 : width == 2 ? 2 : 3; }

// Unlike width_code this has no code for an absent field, because the length is always written; 8
// bytes take code 3.
uint8_t length_code(int width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

}  // namespace

void put_be(Bytes& out, uint64_t value, int width) {
    // Width 0 appends nothing, which packet_header relies on for absent fields. Bits above the
    // width are dropped: 300 in one byte gives 2C. Width must not exceed 8, as a shift by 64 or
    // more is undefined.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put_f64(Bytes& out, double value) {
    // Going through an integer fixes the byte order in the file whatever the host's own order is.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put_be(out, bits, 8);
}

void put_bytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes file_header(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, const char* magic) {
    // Exactly four characters are copied, without a terminator, so magic must point to at least
    // four.
    Bytes out(magic, magic + 4);
    out.push_back(b1);
    out.push_back(b2);
    out.push_back(b3);
    out.push_back(b4);
    return out;
}

Bytes packet_header(const HeaderForm& f, uint64_t body_length) {
    const int kw = f.kind_width < 0 ? minimal_width(f.kind) : f.kind_width;
    const int sw = f.sub_width < 0 ? minimal_width(f.sub) : f.sub_width;
    const bool tile = f.tile_present < 0 ? f.tile != 0 : f.tile_present != 0;
    Bytes out;
    out.push_back(static_cast<uint8_t>((f.type & 0x0F) | (f.versions ? 0x40 : 0) | f.extra_flag_bits));
    // From the top: two bits for the kind width, two for the sub width, one each for extra and
    // tile, two for the length width. Kind 3, sub 0, tile 5 and an 8-byte length give 40 + 04 + 03
    // = 47 hex.
    out.push_back(static_cast<uint8_t>((width_code(kw) << 6) | (width_code(sw) << 4) |
                                       (f.extra_present ? 0x08 : 0) | (tile ? 0x04 : 0) |
                                       length_code(f.open_length ? 8 : f.length_width)));
    // The fields follow in a fixed order and carry no tags, so only the two bytes above tell which
    // are present and how wide they are.
    put_be(out, f.kind, kw);
    put_be(out, f.sub, sw);
    if (f.extra_present) put_be(out, f.extra, 4);
    if (tile) put_be(out, f.tile, 4);
    if (f.versions) {
        out.push_back(f.major);
        out.push_back(f.minor);
    }
    // An open length takes eight bytes whatever length_width says, matching the code chosen for
    // the second byte.
    if (f.open_length)
        put_be(out, ~0ull, 8);
    else
        put_be(out, body_length, f.length_width);
    return out;
}

Bytes packet(const HeaderForm& form, const Bytes& body) {
    Bytes out = packet_header(form, body.size());
    put_bytes(out, body);
    return out;
}

Bytes header_body(const HeaderBody& b) {
    Bytes out;
    // The region bit is derived from b.region, so flags 6 become 8006 hex. The body is 40 bytes,
    // or 57 with the region block.
    put_be(out, b.flags | (b.region ? (1ull << 15) : 0), 8);
    put_be(out, b.width, 4);
    put_be(out, b.height, 4);
    put_be(out, b.levels, 1);
    put_be(out, b.bands, 2);
    put_be(out, b.planes, 1);
    put_be(out, b.subblock, 2);
    put_be(out, b.precision, 1);
    // Negative limits go out in two's complement: -1 becomes four FF bytes.
    put_be(out, static_cast<uint32_t>(b.range_min), 4);
    put_be(out, static_cast<uint32_t>(b.range_max), 4);
    put_be(out, b.color_space, 1);
    put_be(out, b.reserved1, 1);
    put_be(out, b.color_transform, 1);
    put_be(out, static_cast<uint32_t>(b.synthesis), 4);
    put_be(out, b.transform_kind, 1);
    put_be(out, b.reserved2, 1);
    if (b.region) {
        put_be(out, static_cast<uint32_t>(b.x0), 4);
        put_be(out, static_cast<uint32_t>(b.y0), 4);
        put_be(out, static_cast<uint32_t>(b.x1), 4);
        put_be(out, static_cast<uint32_t>(b.y1), 4);
        put_be(out, b.level_offset, 1);
    }
    return out;
}

HeaderForm header_form(uint32_t tile) {
    HeaderForm f;
    f.type = 1;
    f.tile = tile;
    return f;
}

Bytes planeset_body(uint8_t flags, uint8_t storage, uint64_t data_length, int64_t offset,
                    int offset_width) {
    Bytes out;
    out.push_back(flags);
    out.push_back(storage);
    put_be(out, data_length, 8);
    // The offset depends on offset_width alone, not on storage, so a caller using storage kind 2
    // has to pass the width too.
    put_be(out, static_cast<uint64_t>(offset), offset_width);
    return out;
}

HeaderForm planeset_form(uint32_t tile, uint8_t minor) {
    HeaderForm f;
    f.type = 4;
    f.tile = tile;
    // The version bytes appear only for a non-zero minor; major stays 0, so minor 2 writes 00 02.
    f.versions = minor != 0;
    f.minor = minor;
    return f;
}

Bytes data_body_with_length(uint32_t length, const Bytes& payload) {
    Bytes out;
    // Sized up front; growing from empty makes GCC 12 at -O3 warn falsely.
    out.reserve(4 + payload.size());
    put_be(out, length, 4);
    put_bytes(out, payload);
    return out;
}

Bytes data_body(const Bytes& payload) {
    // This inner length counts the payload alone, while the packet's length also covers these four
    // bytes: a payload of 10 gives 10 here and 14 in the packet header.
    return data_body_with_length(static_cast<uint32_t>(payload.size()), payload);
}

HeaderForm data_form(uint32_t kind, uint32_t sub, uint32_t tile) {
    HeaderForm f;
    f.type = 2;
    f.kind = kind;
    f.sub = sub;
    f.tile = tile;
    return f;
}

Bytes pixel_record(uint16_t count, uint8_t type, const Bytes& values) {
    Bytes out;
    // The count is not compared with the size of values.
    put_be(out, count, 2);
    out.push_back(type);
    put_bytes(out, values);
    return out;
}

Bytes geo_payload(const GeoForm& g) {
    Bytes out;
    // A non-empty nodata or background record sets its own flag, so flag and bytes agree unless
    // extra_flag_bits adds a bit with nothing behind it.
    out.push_back(static_cast<uint8_t>((g.geo ? 1 : 0) | (g.has_value ? 2 : 0) |
                                       (g.nodata.empty() ? 0 : 4) |
                                       (g.background.empty() ? 0 : 8) | g.extra_flag_bits));
    if (g.geo) {
        put_f64(out, g.upper_left_x);
        put_f64(out, g.upper_left_y);
        put_f64(out, g.lower_right_x);
        put_f64(out, g.lower_right_y);
        put_f64(out, g.x_resolution);
        put_f64(out, g.y_resolution);
    }
    if (g.has_value) put_be(out, g.value, 4);
    put_bytes(out, g.nodata);
    put_bytes(out, g.background);
    return out;
}

FileBuilder::FileBuilder() : header_(file_header()) {}

FileBuilder& FileBuilder::version(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    // Replaces the header only; packets already added stay, so this may be called at any point.
    header_ = file_header(b1, b2, b3, b4);
    return *this;
}

FileBuilder& FileBuilder::add(const Bytes& packet_bytes) {
    put_bytes(packets_, packet_bytes);
    return *this;
}

FileBuilder& FileBuilder::add_header(uint32_t tile, const HeaderBody& body) {
    return add(packet(header_form(tile), header_body(body)));
}

FileBuilder& FileBuilder::add_planeset(uint32_t tile, uint8_t flags, uint8_t storage) {
    // The declared data length is 0 and no offset is written, whatever storage is.
    return add(packet(planeset_form(tile), planeset_body(flags, storage, 0)));
}

FileBuilder& FileBuilder::add_geo(uint32_t tile, const GeoForm& geo) {
    return add(packet(data_form(3, 0, tile), data_body(geo_payload(geo))));
}

FileBuilder& FileBuilder::add_metadata(const Bytes& block) {
    return add(packet(data_form(1, 0, 0), data_body(block)));
}

FileBuilder& FileBuilder::add_classical_tile(uint32_t tile, const Bytes& file) {
    HeaderForm f;
    f.type = 7;
    f.tile = tile;
    // The embedded file is the whole packet body, without the inner length that data packets
    // carry.
    return add(packet(f, file));
}

Bytes FileBuilder::bytes() const {
    Bytes out = header_;
    put_bytes(out, packets_);
    return out;
}

std::unique_ptr<MemoryIoStream> memory_stream(const Bytes& bytes) {
    std::unique_ptr<MemoryIoStream> stream(new MemoryIoStream);
    // An empty input still asks for a size of 1.
    stream->initialize(static_cast<uint32_t>(bytes.size() > 0 ? bytes.size() : 1));
    stream->open();
    if (!bytes.empty()) stream->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Writing moves the position to the end, so it is set back for a reader to start at the first
    // byte.
    stream->seek(0, kSeekFromStart);
    return stream;
}

}  // namespace vg3build
}  // namespace Quillmark
