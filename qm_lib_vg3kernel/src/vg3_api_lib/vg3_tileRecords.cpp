/*
 * Parses a tile's georeferencing packet into records and joins the extents of several tiles.
 * read_tile_geo_record fills a memory stream from the packet, rewinds it and passes it to
 * VG3TileGeoRecord::read, which takes a flag byte and then just the parts whose bits are set,
 * leaving the pixel parts to VG3PixelValueRecord. Multi-byte numbers are stored high byte first. A
 * failing read can leave a record partly filled, so its contents count only after VG3_OK.
 */
#include "vg3_tileRecords.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qm_MemoryIoStream.h"
#include "qm_ioStreamUtils.h"
#include "vg3_byteIo.h"
#include "vg3_containerPacketLookup.h"

namespace Quillmark {

namespace {

// Reads eight bytes as an integer and copies its bits into the double, so 0x3FF0000000000000
// becomes 1.0. The copy is made even after a failed read; the status tells whether the value
// counts.
VG3Status read_double(IoStream& stream, double& value) {
    uint64_t bits = 0;
    const VG3Status status = vg3_read_be64(stream, bits);
    std::memcpy(&value, &bits, sizeof value);
    return status;
}

// May throw std::bad_alloc, which VG3TileGeoRecord::read turns into a status. After a failed read
// the new record stays in place, partly filled.
VG3Status read_pixel(IoStream& stream, std::unique_ptr<VG3PixelValueRecord>& pixel) {
    pixel.reset(new VG3PixelValueRecord);
    return pixel->read(stream);
}

// Keeps an existing target and overwrites its values, so a new record is allocated only when there
// was none.
void copy_pixel(std::unique_ptr<VG3PixelValueRecord>& target, const VG3PixelValueRecord* source) {
    if (!source) {
        target.reset();
        return;
    }
    if (!target) target.reset(new VG3PixelValueRecord);
    target->copy(*source);
}

}  // namespace

VG3PixelValueRecord::VG3PixelValueRecord() : count_(0), type_(0) {}

VG3PixelValueRecord::~VG3PixelValueRecord() = default;

void VG3PixelValueRecord::clear() {
    count_ = 0;
    type_ = 0;
    bytes_.clear();
    words_.clear();
}

void VG3PixelValueRecord::copy(const VG3PixelValueRecord& other) {
    count_ = other.count_;
    type_ = other.type_;
    bytes_ = other.bytes_;
    words_ = other.words_;
}

VG3Status VG3PixelValueRecord::read(IoStream& stream) {
    clear();
    uint16_t count = 0;
    uint8_t type = 0;
    if (vg3_read_be16(stream, count) != VG3_OK || vg3_read_u8(stream, type) != VG3_OK)
        return VG3_READ_FAILED;
    count_ = count;
    type_ = type;
    // Other types are accepted with no sample bytes read: count_ keeps the number from the file
    // while value_count gives 0.
    const uint32_t width = type == VG3_PIXEL_BYTES ? 1 : type == VG3_PIXEL_WORDS ? 2 : 0;
    if (width == 0) return VG3_OK;
    uint64_t remaining = 0;
    // Three values of type 7 need 6 bytes here; a stream with only 5 left fails before the buffer
    // is made.
    if (!vg3_remaining_bytes(stream, remaining) ||
        remaining < static_cast<uint64_t>(count) * width)
        return VG3_READ_FAILED;
    std::vector<uint8_t> raw(static_cast<size_t>(count) * width);
    if (vg3_read_bytes(stream, raw.data(), static_cast<uint32_t>(raw.size())) != VG3_OK)
        return VG3_READ_FAILED;
    if (width == 1) {
        bytes_.swap(raw);
    } else {
        // The bytes 0x12 0x34 become the word 0x1234, whatever the byte order of the machine.
        words_.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            words_[i] = static_cast<uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    }
    return VG3_OK;
}

void VG3PixelValueRecord::set_bytes(const std::vector<uint8_t>& values) {
    clear();
    type_ = VG3_PIXEL_BYTES;
    // Values past 65535 are dropped because count_ has 16 bits: 65536 values would otherwise be
    // counted as 0.
    bytes_.assign(values.begin(), values.begin() + std::min<size_t>(values.size(), 65535));
    count_ = static_cast<uint16_t>(bytes_.size());
}

void VG3PixelValueRecord::set_words(const std::vector<uint16_t>& values) {
    clear();
    type_ = VG3_PIXEL_WORDS;
    words_.assign(values.begin(), values.begin() + std::min<size_t>(values.size(), 65535));
    count_ = static_cast<uint16_t>(words_.size());
}

uint32_t VG3PixelValueRecord::value_count() const {
    return static_cast<uint32_t>(type_ == VG3_PIXEL_BYTES ? bytes_.size() : words_.size());
}

uint8_t VG3PixelValueRecord::byte_value(uint32_t index) const {
    return index < bytes_.size() ? bytes_[index] : 0;
}

uint16_t VG3PixelValueRecord::word_value(uint32_t index) const {
    return index < words_.size() ? words_[index] : 0;
}

VG3TileGeoRecord::VG3TileGeoRecord() { clear(); }

VG3TileGeoRecord::~VG3TileGeoRecord() = default;

void VG3TileGeoRecord::clear() {
    has_geo_ = false;
    upper_left_x_ = upper_left_y_ = lower_right_x_ = lower_right_y_ = 0.0;
    x_resolution_ = y_resolution_ = 0.0;
    has_nodata_ = false;
    nodata_.reset();
    has_background_ = false;
    background_.reset();
    has_value_ = false;
    value_ = 0;
}

VG3Status VG3TileGeoRecord::read(IoStream& stream) {
    uint8_t flags = 0;
    if (vg3_read_u8(stream, flags) != VG3_OK) return VG3_READ_FAILED;
    has_geo_ = (flags & VG3_GEO_HAS_GEO) != 0;
    has_value_ = (flags & VG3_GEO_HAS_VALUE) != 0;
    has_nodata_ = (flags & VG3_GEO_HAS_NODATA) != 0;
    has_background_ = (flags & VG3_GEO_HAS_BACKGROUND) != 0;
    // A higher bit has no part defined here, so the bytes after the flag byte could not be told
    // apart and none of them is read.
    if (flags > 15) return VG3_FORMAT_ERROR;
    // The parts follow each other without gaps in the order geo, value, no-data, background. Flags
    // 5, for example, mean six doubles (48 bytes) and then directly the no-data pixel. Changing
    // the order of these reads would misread each later part.
    try {
        if (has_geo_) {
            if (read_double(stream, upper_left_x_) != VG3_OK ||
                read_double(stream, upper_left_y_) != VG3_OK ||
                read_double(stream, lower_right_x_) != VG3_OK ||
                read_double(stream, lower_right_y_) != VG3_OK ||
                read_double(stream, x_resolution_) != VG3_OK ||
                read_double(stream, y_resolution_) != VG3_OK)
                return VG3_READ_FAILED;
        }
        if (has_value_ && vg3_read_be32(stream, value_) != VG3_OK) return VG3_READ_FAILED;
        VG3Status status = VG3_OK;
        if (has_nodata_ && (status = read_pixel(stream, nodata_)) != VG3_OK) return status;
        if (has_background_ && (status = read_pixel(stream, background_)) != VG3_OK) return status;
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

void VG3TileGeoRecord::copy(const VG3TileGeoRecord& o) {
    has_geo_ = o.has_geo_;
    upper_left_x_ = o.upper_left_x_;
    upper_left_y_ = o.upper_left_y_;
    lower_right_x_ = o.lower_right_x_;
    lower_right_y_ = o.lower_right_y_;
    x_resolution_ = o.x_resolution_;
    y_resolution_ = o.y_resolution_;
    has_nodata_ = o.has_nodata_;
    copy_pixel(nodata_, o.nodata_.get());
    has_background_ = o.has_background_;
    copy_pixel(background_, o.background_.get());
    has_value_ = o.has_value_;
    value_ = o.value_;
}

void VG3TileGeoRecord::set_geo(double upper_left_x, double upper_left_y, double lower_right_x,
                               double lower_right_y, double x_resolution, double y_resolution) {
    set_corners(upper_left_x, upper_left_y, lower_right_x, lower_right_y);
    x_resolution_ = x_resolution;
    y_resolution_ = y_resolution;
    has_geo_ = true;
}

// Leaves the resolutions and has_geo_ as they are, which lets merge_geo_records widen an extent
// without touching the rest of the record.
void VG3TileGeoRecord::set_corners(double upper_left_x, double upper_left_y,
                                   double lower_right_x, double lower_right_y) {
    upper_left_x_ = upper_left_x;
    upper_left_y_ = upper_left_y;
    lower_right_x_ = lower_right_x;
    lower_right_y_ = lower_right_y;
}

// Resolutions must match exactly, with no tolerance, and a refusal leaves acc unchanged.
bool merge_geo_records(VG3TileGeoRecord& acc, const VG3TileGeoRecord& next) {
    // Written as "differs" so that a NaN on either side never refuses.
    if (acc.x_resolution() < next.x_resolution() || acc.x_resolution() > next.x_resolution() ||
        acc.y_resolution() < next.y_resolution() || acc.y_resolution() > next.y_resolution())
        return false;
    const double xs[4] = {acc.upper_left_x(), acc.lower_right_x(), next.upper_left_x(),
                          next.lower_right_x()};
    const double ys[4] = {acc.upper_left_y(), acc.lower_right_y(), next.upper_left_y(),
                          next.lower_right_y()};
    // The upper left takes the smallest x and the largest y, the lower right the opposite. Tiles
    // spanning x 0 to 100 and 100 to 200, both with y from 50 down to 0, give the corners (0, 50)
    // and (200, 0).
    acc.set_corners(*std::min_element(xs, xs + 4), *std::max_element(ys, ys + 4),
                    *std::max_element(xs, xs + 4), *std::min_element(ys, ys + 4));
    return true;
}

// Sets up a lookup for this one call, so a loop over tiles is better served by the overload that
// takes one.
VG3Status read_tile_geo_record(VG3ContainerBase& container, int32_t tile, bool& found,
                               VG3TileGeoRecord& record) {
    found = false;
    VG3PacketLookup lookup(&container);
    const VG3Status status = lookup.initialize();
    if (status != VG3_OK) return status;
    return read_tile_geo_record(lookup, tile, found, record);
}

VG3Status read_tile_geo_record(VG3PacketLookup& lookup, int32_t tile, bool& found,
                               VG3TileGeoRecord& record) {
    found = false;
    const PacketId id(DATA_KIND_TILE_GEO, 0, tile);
    if (!lookup.contains(id)) return VG3_OK;
    // Set before the packet is opened, so found with a failing status means that the packet is
    // listed but could not be read.
    found = true;
    IoStream* memory = new_memory_io_stream();
    if (!memory) return VG3_IO_ERROR;
    VG3Status status = lookup.open_packet(id, *memory);
    // Filling the stream moves its position, so the record must be read from the start again.
    if (status == VG3_OK && memory->seek(0, kSeekFromStart) != 0) status = VG3_IO_ERROR;
    if (status == VG3_OK) status = record.read(*memory);
    // Failures above are carried in status instead of returning at once, so the stream is closed
    // and deleted on those paths too.
    close_and_delete_io_stream(memory);
    return status;
}

}  // namespace Quillmark
