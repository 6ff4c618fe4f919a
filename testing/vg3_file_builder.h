// Test-side writer of VG3 files, byte by byte. It shares no code with the
// production readers and writers, so that a mistake in one shows up against
// the other. Every field can be set by hand: canonical packet headers and
// every non-canonical form a reader must accept or refuse, header and
// planeset bodies, data payloads, and whole single-tile and mosaic files.
#ifndef VG3_FILE_BUILDER_H
#define VG3_FILE_BUILDER_H

#include <cstdint>
#include <memory>
#include <vector>

namespace Quillmark {

class MemoryIoStream;

namespace vg3build {

using Bytes = std::vector<uint8_t>;

void put_be(Bytes& out, uint64_t value, int width);
void put_f64(Bytes& out, double value);
void put_bytes(Bytes& out, const Bytes& more);

// "vors" and four version bytes; another magic for refusals.
Bytes file_header(uint8_t b1 = 3, uint8_t b2 = 0, uint8_t b3 = 26, uint8_t b4 = 113,
                  const char* magic = "vors");

// One packet header. Widths of -1 take the minimal width of the value;
// any other width (0, 1, 2, 4) is written as given, so zero fields can be
// present and values can sit in wider fields than they need.
struct HeaderForm {
    uint8_t type = 0;
    uint32_t kind = 0;
    int kind_width = -1;
    uint32_t sub = 0;
    int sub_width = -1;
    bool extra_present = false;
    uint32_t extra = 0;
    int tile_present = -1;  // -1: present when tile is non-zero
    uint32_t tile = 0;
    bool versions = false;  // write the two version bytes
    uint8_t major = 0;
    uint8_t minor = 0;
    int length_width = 8;  // 1, 2, 4 or 8
    uint8_t extra_flag_bits = 0;  // ORed into the flag byte (reserved bits)
    bool open_length = false;     // FF x8 regardless of the body
};

Bytes packet_header(const HeaderForm& form, uint64_t body_length);
// Header with the body's length, then the body.
Bytes packet(const HeaderForm& form, const Bytes& body);

// Image header packet body.
struct HeaderBody {
    uint64_t flags = 6;
    uint32_t width = 64;
    uint32_t height = 48;
    uint8_t levels = 2;
    uint16_t bands = 3;
    uint8_t planes = 8;
    uint16_t subblock = 32;
    uint8_t precision = 8;
    int32_t range_min = 0;
    int32_t range_max = 255;
    uint8_t color_space = 10;
    uint8_t reserved1 = 0;
    uint8_t color_transform = 0;
    int32_t synthesis = 0;
    uint8_t transform_kind = 0;
    uint8_t reserved2 = 1;
    // With a region, flag bit 15 is set and the region block follows.
    bool region = false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint8_t level_offset = 0;
};

Bytes header_body(const HeaderBody& body);
HeaderForm header_form(uint32_t tile);

// Planeset body: flags, storage kind, data length, then for storage kind 2
// the offset in offset_width bytes (4 or 8; 0 writes none).
Bytes planeset_body(uint8_t flags, uint8_t storage, uint64_t data_length, int64_t offset = 0,
                    int offset_width = 0);
HeaderForm planeset_form(uint32_t tile, uint8_t minor = 0);

// Data packet body: a 32-bit length and the payload; the length can lie.
Bytes data_body(const Bytes& payload);
Bytes data_body_with_length(uint32_t length, const Bytes& payload);
HeaderForm data_form(uint32_t kind, uint32_t sub, uint32_t tile);

// Pixel value record: count, type, then the values as given (already sized
// 1 or 2 bytes each by the caller through put_be).
Bytes pixel_record(uint16_t count, uint8_t type, const Bytes& values);

struct GeoForm {
    bool geo = true;
    double upper_left_x = 0, upper_left_y = 0, lower_right_x = 0, lower_right_y = 0;
    double x_resolution = 1, y_resolution = 1;
    bool has_value = false;
    uint32_t value = 0;
    Bytes nodata;      // a pixel record, written when not empty
    Bytes background;  // likewise
    uint8_t extra_flag_bits = 0;
};

Bytes geo_payload(const GeoForm& geo);

// Whole files.
class FileBuilder {
public:
    FileBuilder();
    FileBuilder& version(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    FileBuilder& add(const Bytes& packet_bytes);
    FileBuilder& add_header(uint32_t tile, const HeaderBody& body);
    FileBuilder& add_planeset(uint32_t tile, uint8_t flags = 0, uint8_t storage = 0);
    FileBuilder& add_geo(uint32_t tile, const GeoForm& geo);
    // A classical metadata block as data packet (1, 0, 0).
    FileBuilder& add_metadata(const Bytes& block);
    // An embedded second-generation file as packet type 7.
    FileBuilder& add_classical_tile(uint32_t tile, const Bytes& file);
    Bytes bytes() const;

private:
    Bytes header_;
    Bytes packets_;
};

// A memory stream holding the bytes, positioned at 0.
std::unique_ptr<MemoryIoStream> memory_stream(const Bytes& bytes);

}  // namespace vg3build
}  // namespace Quillmark

#endif
