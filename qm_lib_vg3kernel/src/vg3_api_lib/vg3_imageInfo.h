// Image information of a VG3 image or of one of its tiles: the tile's record
// with its size and georeferencing; for a mosaic, the georeferencing merged
// over all tiles.
#ifndef VG3_IMAGE_INFO_H
#define VG3_IMAGE_INFO_H

#include <cstdint>

#include "vg3_fileVersion.h"
#include "vg3_imageInfoRecord.h"
#include "vg3_stageDescription.h"
#include "vg3_status.h"
#include "vg3_tileRecords.h"

namespace Quillmark {

class VG3Container;
class VG3ContainerBase;
class VG3HeaderPacket;
class VG3PacketLookup;

class VG3ImageInfoBase {
public:
    VG3ImageInfoBase(VG3ContainerBase* container, int32_t tile_index, bool mosaic);
    virtual ~VG3ImageInfoBase();
    // Once only. A mosaic's tiles must share tile 0's band count, sample
    // size and colour space and carry finite, non-zero resolutions; the
    // merged size must fit the kernel's rectangles (VG3_FORMAT_ERROR).
    virtual VG3Status open();
    // An initialised lookup over the container, borrowed by open: callers
    // that open the information of many tiles share one, instead of each
    // open collecting every data packet id again.
    void use_packet_lookup(VG3PacketLookup* lookup) { lookup_ = lookup; }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Levels less the region's level offset.
    uint8_t level_count() const;
    uint16_t band_count() const;
    uint32_t bytes_per_sample() const;
    bool has_region() const;
    int32_t region_width() const;
    int32_t region_height() const;
    bool has_geo() const { return geo_.has_geo(); }
    double x_resolution() const { return geo_.x_resolution(); }
    double y_resolution() const { return geo_.y_resolution(); }
    double upper_left_x() const { return geo_.upper_left_x(); }
    double upper_left_y() const { return geo_.upper_left_y(); }
    double lower_right_x() const { return geo_.lower_right_x(); }
    double lower_right_y() const { return geo_.lower_right_y(); }
    double x_extent() const { return geo_.x_resolution() * width_; }
    double y_extent() const { return geo_.y_resolution() * height_; }
    bool has_nodata_pixel() const { return geo_.has_nodata_pixel(); }
    const VG3PixelValueRecord* nodata_pixel() const { return geo_.nodata_pixel(); }
    bool has_background_pixel() const { return geo_.has_background_pixel(); }
    const VG3PixelValueRecord* background_pixel() const { return geo_.background_pixel(); }
    const VG3TileGeoRecord& geo_record() const { return geo_; }
    // All of the above as a stage describes itself; the pixel records stay
    // this information's.
    StageDescription description() const;
    // Null until open succeeded.
    const VG3ImageInfoRecord* record() const { return record_; }
    VG3HeaderPacket* header_packet() const { return header_packet_; }
    VG3ContainerBase* container() const { return container_base_; }
    VG3FileVersion file_version() const;
    int32_t tile_index() const { return tile_index_; }
    bool is_mosaic() const { return mosaic_; }

    VG3ImageInfoBase(const VG3ImageInfoBase&) = delete;
    VG3ImageInfoBase& operator=(const VG3ImageInfoBase&) = delete;

private:
    VG3Status open_single();
    VG3Status open_mosaic();

    VG3ContainerBase* container_base_;
    bool opened_;
    int32_t tile_index_;
    VG3ImageInfoRecord* record_;
    VG3HeaderPacket* header_packet_;
    uint32_t width_;
    uint32_t height_;
    VG3TileGeoRecord geo_;
    bool mosaic_;
    VG3PacketLookup* lookup_ = nullptr;
};

class VG3ImageInfo : public VG3ImageInfoBase {
public:
    VG3ImageInfo(VG3Container* container, int32_t tile_index, bool mosaic);
    ~VG3ImageInfo() override;

    VG3Container* container() const { return container_; }

private:
    VG3Container* container_;
};

// The image header packet of a tile: exactly one must match.
VG3Status find_header_packet(VG3ContainerBase& container, int32_t tile, VG3HeaderPacket*& packet);

}  // namespace Quillmark

#endif
