/*
 * Builds the image information of one tile or of a whole mosaic from the container's packets. The
 * open finds the tile's image header packet and keeps a copy of its record, then takes one of two
 * paths. A single tile gets its size from the record, or from the region when the record has one,
 * and its georeferencing from its own geo record. A mosaic merges the geo records of its tiles and
 * derives the size from the merged corners and resolution. Accessors that depend on the record
 * answer 0 or false while there is none.
 */
#include "vg3_imageInfo.h"

#include <cmath>
#include <new>

#include "vg3_classicalImagePacket.h"
#include "vg3_container.h"
#include "vg3_containerPacketLookup.h"
#include "vg3_headerPacket.h"
#include "vg3_types.h"

namespace Quillmark {

namespace {

// Zero is refused because mosaic_side divides by the resolution; a negative one passes, as the
// sign is dropped there.
bool usable_resolution(double r) { return std::isfinite(r) && r != 0.0; }

// Applied to each tile before it is merged, so that a NaN or infinite corner is refused as a
// format error and never reaches the merged record.
bool usable_geo(const VG3TileGeoRecord& g) {
    return usable_resolution(g.x_resolution()) && usable_resolution(g.y_resolution()) &&
           std::isfinite(g.upper_left_x()) && std::isfinite(g.upper_left_y()) &&
           std::isfinite(g.lower_right_x()) && std::isfinite(g.lower_right_y());
}

// Pixels of a mosaic side: the span over the resolution, plus the one pixel
// the corners stand on.
VG3Status mosaic_side(double resolution, double first, double last, uint32_t& side) {
    // The sign of the resolution and the order of the corners do not matter: a y axis that runs
    // downwards gives the same side as one that runs upwards.
    const long double r = std::fabs(static_cast<long double>(resolution));
    const long double span = std::fabs(static_cast<long double>(last) - first);
    // Adding a half before the floor rounds to the nearest whole pixel, which absorbs small errors
    // in the stored corners. With resolution 2, first 1 and last 199 the span is 198, (2 + 198) /
    // 2 is 100, and the floor of 100.5 gives 100 pixels.
    const long double pixels = std::floor((r + span) / r + 0.5L);
    // The range is checked while the value is still floating point, since converting one that does
    // not fit uint32_t is undefined. The side is left untouched on failure.
    if (!std::isfinite(pixels) || pixels < 1.0L || pixels > VG3_MAX_DIMENSION)
        return VG3_FORMAT_ERROR;
    side = static_cast<uint32_t>(pixels);
    return VG3_OK;
}

}  // namespace

// Callers may use the packet on VG3_OK alone: a header packet without a record is still left in
// the output, together with VG3_INVALID_STATE.
VG3Status find_header_packet(VG3ContainerBase& container, int32_t tile, VG3HeaderPacket*& packet) {
    packet = nullptr;
    // The tile comes from the caller or the file: it matches exactly.
    const VG3PacketHeader templ = VG3PacketHeader::make_template(
        PACKET_TYPE_IMAGE_HEADER, VG3_ANY, VG3_ANY, tile, VG3_ANY_VERSION, VG3_ANY_VERSION,
        VG3_MATCH_ANY_KIND | VG3_MATCH_ANY_SUB);
    Packet* found = nullptr;
    const VG3Status status = container.find_packet(templ, found);
    if (status != VG3_OK) return status;
    // The search returns the general packet type, so the cast checks that it really is a header
    // packet and gives null otherwise.
    packet = dynamic_cast<VG3HeaderPacket*>(found);
    return packet && packet->record() ? VG3_OK : VG3_INVALID_STATE;
}

VG3ImageInfoBase::VG3ImageInfoBase(VG3ContainerBase* container, int32_t tile_index, bool mosaic)
    : container_base_(container),
      opened_(false),
      tile_index_(tile_index),
      record_(nullptr),
      header_packet_(nullptr),
      width_(0),
      height_(0),
      mosaic_(mosaic) {}

// The record is this object's own copy and is deleted here; the header packet was merely looked up
// and is not.
VG3ImageInfoBase::~VG3ImageInfoBase() { delete record_; }

VG3Status VG3ImageInfoBase::open() {
    if (opened_) return VG3_INVALID_STATE;
    // Set before anything can fail, so a failed open cannot be repeated on the same object either.
    opened_ = true;
    if (!container_base_) return VG3_INVALID_STATE;
    try {
        VG3Status status = container_base_->register_packet_type(new VG3HeaderPacketFactory);
        if (status != VG3_OK) return status;
        status = container_base_->register_packet_type(new VG3ClassicalImagePacketFactory);
        if (status != VG3_OK) return status;
        VG3HeaderPacket* packet = nullptr;
        status = find_header_packet(*container_base_, tile_index_, packet);
        if (status != VG3_OK) return status;
        // Copied before the two paths below run, because both read the record. If one of them
        // fails, the copy stays until the destructor.
        record_ = new VG3ImageInfoRecord(*packet->record());
        header_packet_ = packet;
        geo_.clear();
        return mosaic_ ? open_mosaic() : open_single();
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
}

VG3Status VG3ImageInfoBase::open_single() {
    ValuePair descriptor;
    // The descriptor's contents are not used; the call is made for its status, which ends the open
    // when the container cannot give the tile.
    VG3Status status = container_base_->tile(tile_index_, descriptor);
    if (status != VG3_OK) return status;
    bool found = false;
    // A borrowed lookup is used as it is and not initialised again. Without one, a temporary
    // lookup is built for this single read. Either way the found flag is not examined, so a
    // missing geo record alone does not fail the open.
    if (lookup_) {
        status = read_tile_geo_record(*lookup_, tile_index_, found, geo_);
    } else {
        VG3PacketLookup lookup(container_base_);
        lookup.count_on_open_file();
        status = lookup.initialize();
        if (status == VG3_OK) status = read_tile_geo_record(lookup, tile_index_, found, geo_);
    }
    if (status != VG3_OK) return status;
    // With a region the image is the region alone, so its size replaces the record's full width
    // and height.
    if (record_->has_region()) {
        width_ = static_cast<uint32_t>(region_width());
        height_ = static_cast<uint32_t>(region_height());
    } else {
        width_ = record_->width();
        height_ = record_->height();
    }
    return VG3_OK;
}

VG3Status VG3ImageInfoBase::open_mosaic() {
    const VG3TileList* tiles = container_base_->tile_list();
    // At least one tile is needed, since the first one seeds the merged record from which the size
    // is computed.
    if (!tiles || tiles->empty()) return VG3_INVALID_STATE;
    // One index of the data packets serves every tile; beside the packet
    // database it could double what the open file holds.
    VG3PacketLookup lookup(container_base_);
    lookup.count_on_open_file();
    VG3Status status = lookup.initialize();
    if (status != VG3_OK) return status;
    bool first = true;
    for (const ValuePair& descriptor : *tiles) {
        const int32_t tile = descriptor.first();
        // Tiles of other kinds skip this format check but still take part in the merge below.
        if (descriptor.second() == TILE_KIND_VG3) {
            // Every VG3 tile must fit the strips of the mosaic's own format.
            VG3HeaderPacket* packet = nullptr;
            status = find_header_packet(*container_base_, tile, packet);
            if (status != VG3_OK) return status;
            const VG3ImageInfoRecord& r = *packet->record();
            if (r.band_count() != record_->band_count() ||
                vg3_bytes_per_sample(r.data_type()) != vg3_bytes_per_sample(record_->data_type()) ||
                r.color_space() != record_->color_space())
                return VG3_FORMAT_ERROR;
        }
        VG3TileGeoRecord tile_geo;
        bool found = false;
        status = read_tile_geo_record(lookup, tile, found, tile_geo);
        if (status != VG3_OK) return status;
        // A tile without a geo record is not refused here: it goes on with zero corners and
        // resolution 1, values that pass usable_geo.
        if (!found) tile_geo.set_geo(0, 0, 0, 0, 1.0, 1.0);
        if (!usable_geo(tile_geo)) return VG3_FORMAT_ERROR;
        // The first tile is copied whole, so the later ones have real corners to be merged into;
        // merging into the cleared record would mix in values that belong to no tile.
        if (first) {
            geo_.copy(tile_geo);
            first = false;
        } else if (!merge_geo_records(geo_, tile_geo)) {
            return VG3_INVALID_STATE;
        }
    }
    status = mosaic_side(geo_.x_resolution(), geo_.upper_left_x(), geo_.lower_right_x(), width_);
    if (status != VG3_OK) return status;
    return mosaic_side(geo_.y_resolution(), geo_.upper_left_y(), geo_.lower_right_y(), height_);
}

// A record with 8 levels and a region level offset of 2 gives 6. The subtraction is done in int
// and narrowed, so it relies on the offset not exceeding the level count.
uint8_t VG3ImageInfoBase::level_count() const {
    if (!record_) return 0;
    return record_->has_region()
               ? static_cast<uint8_t>(record_->level_count() - record_->region_level_offset())
               : record_->level_count();
}

// Filled through the accessors rather than from the record, so a region's smaller size and reduced
// level count are what the stage describes.
StageDescription VG3ImageInfoBase::description() const {
    StageDescription d;
    d.width = width();
    d.height = height();
    d.level_count = level_count();
    d.band_count = band_count();
    d.bytes_per_sample = uint8_t(bytes_per_sample());
    d.has_geo = has_geo();
    d.x_resolution = x_resolution();
    d.y_resolution = y_resolution();
    d.upper_left_x = upper_left_x();
    d.upper_left_y = upper_left_y();
    d.lower_right_x = lower_right_x();
    d.lower_right_y = lower_right_y();
    d.x_extent = x_extent();
    d.y_extent = y_extent();
    d.has_nodata_pixel = has_nodata_pixel();
    d.nodata_pixel = nodata_pixel();
    d.has_background_pixel = has_background_pixel();
    d.background_pixel = background_pixel();
    return d;
}

uint16_t VG3ImageInfoBase::band_count() const { return record_ ? record_->band_count() : 0; }

uint32_t VG3ImageInfoBase::bytes_per_sample() const {
    return record_ ? vg3_bytes_per_sample(record_->data_type()) : 0;
}

bool VG3ImageInfoBase::has_region() const { return record_ && record_->has_region(); }

// Both corners belong to the region, hence the added one: x0 = 10 and x1 = 19 give a width of 10.
int32_t VG3ImageInfoBase::region_width() const {
    return record_ ? record_->region().x1 - record_->region().x0 + 1 : 0;
}

int32_t VG3ImageInfoBase::region_height() const {
    return record_ ? record_->region().y1 - record_->region().y0 + 1 : 0;
}

VG3FileVersion VG3ImageInfoBase::file_version() const {
    return container_base_ ? container_base_->file_version() : VG3FileVersion();
}

// The container is kept a second time under its full type, because the base hands it out as
// VG3ContainerBase.
VG3ImageInfo::VG3ImageInfo(VG3Container* container, int32_t tile_index, bool mosaic)
    : VG3ImageInfoBase(container, tile_index, mosaic), container_(container) {}

VG3ImageInfo::~VG3ImageInfo() = default;

}  // namespace Quillmark
