// The image information record of one VG3 tile and the subband table derived
// from it, which the whole decoding engine indexes.
#ifndef VG3_IMAGE_INFO_RECORD_H
#define VG3_IMAGE_INFO_RECORD_H

#include <cstdint>
#include <vector>

#include "vg3_status.h"
#include "vg3_types.h"

namespace Quillmark {

// Limits a record must meet before its table is built. 63 levels keep the
// subband count (4L + 1) and every subband index below the 8-bit end marker.
constexpr uint32_t VG3_MAX_LEVEL_COUNT = 63;
// Subblock rows and columns of a subband are 16-bit.
constexpr uint32_t VG3_MAX_SUBBLOCKS_PER_SIDE = 65535;
// Coefficients are 32-bit words with one bit plane per bit.
constexpr uint32_t VG3_MAX_PLANE_COUNT = 32;
// Kernel rectangles are signed 32-bit, so sizes stay addressable by them.
constexpr uint32_t VG3_MAX_DIMENSION = 0x7FFFFFFF;

// Plane storage kind until a planeset packet sets it.
constexpr int32_t VG3_PLANE_STORAGE_UNSET = 4;

// Stored fields of a record; the derived values come from these.
struct VG3ImageInfoFields {
    int32_t tile_index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t level_count = 0;
    uint16_t band_count = 0;
    uint8_t plane_count = 0;
    uint16_t subblock_size = 0;
    int32_t data_type = 0;
    int32_t range_min = 0;
    int32_t range_max = 0;
    int32_t color_space = 0;
    int32_t reserved1 = 0;  // carried, never interpreted
    int32_t color_transform = 0;
    int32_t transform_kind = 0;
    int32_t reserved2 = 0;  // 1..5 in a header packet, else not interpreted
    int32_t synthesis_mode = 0;
    bool has_record_tag = false;
    uint8_t reserved_value_width = 0;  // 0, 1, 2 or 4
    uint8_t planeset_flags = 0;        // subblock order type
    int32_t plane_storage = VG3_PLANE_STORAGE_UNSET;
    int32_t subblock_state = 0;  // no body field fills these two; decoders
    int32_t aux_state = 0;       // refuse a non-zero subblock state
};

struct VG3SubbandInfo {
    uint32_t width;
    uint32_t height;
    uint16_t subblock_rows;
    uint16_t subblock_columns;
};

class VG3ImageInfoRecord {
public:
    // Refuses fields whose table cannot be built or addressed: zero sizes or
    // counts, too many levels or planes, subblock size 0, subblock rows or
    // columns beyond 16 bits, a subblock total beyond 32 bits.
    static VG3Status check_fields(const VG3ImageInfoFields& fields);
    // Refuses a region that is empty, reaches outside the image, or whose
    // level offset is above the level count. The region is given at its
    // level offset, but one that passes the picture there is not refused
    // here: its coarser levels may still hold it, and the decoder refuses
    // the levels whose pixels the stage cannot deliver.
    static VG3Status check_region(const VG3ImageInfoFields& fields, const VG3Rect& region,
                                  uint8_t level_offset);

    // Builds the table; region is the whole image, level offset 0. Fields
    // from a file must pass check_fields first; others still give a table
    // that is safe to index below subband_count. A data type above 14
    // raises UnimplementedException (precision).
    explicit VG3ImageInfoRecord(const VG3ImageInfoFields& fields);
    VG3ImageInfoRecord(const VG3ImageInfoRecord& other);
    VG3ImageInfoRecord& operator=(const VG3ImageInfoRecord& other);
    ~VG3ImageInfoRecord();

    // Copies every stored field and the region, then rebuilds the table.
    void copy(const VG3ImageInfoRecord& other);
    // Stored fields, region, region flag and level offset; not the table.
    bool equals(const VG3ImageInfoRecord& other) const;

    void set_region(const VG3Rect& region, uint8_t level_offset);
    void set_planeset(uint8_t flags, int32_t storage);

    const VG3ImageInfoFields& fields() const { return fields_; }
    int32_t tile_index() const { return fields_.tile_index; }
    uint8_t level_count() const { return fields_.level_count; }
    uint32_t width() const { return fields_.width; }
    uint32_t height() const { return fields_.height; }
    uint16_t subblock_size() const { return fields_.subblock_size; }
    uint16_t band_count() const { return fields_.band_count; }
    uint8_t plane_count() const { return fields_.plane_count; }
    uint8_t precision() const { return precision_; }
    int32_t data_type() const { return fields_.data_type; }
    int32_t range_min() const { return fields_.range_min; }
    int32_t range_max() const { return fields_.range_max; }
    int32_t color_space() const { return fields_.color_space; }
    int32_t reserved1() const { return fields_.reserved1; }
    int32_t color_transform() const { return fields_.color_transform; }
    int32_t transform_kind() const { return fields_.transform_kind; }
    int32_t reserved2() const { return fields_.reserved2; }
    int32_t synthesis_mode() const { return fields_.synthesis_mode; }
    int32_t subblock_state() const { return fields_.subblock_state; }
    int32_t aux_state() const { return fields_.aux_state; }
    bool has_record_tag() const { return fields_.has_record_tag; }
    uint8_t reserved_value_width() const { return fields_.reserved_value_width; }
    uint8_t planeset_flags() const { return fields_.planeset_flags; }
    int32_t plane_storage() const { return fields_.plane_storage; }

    const VG3Rect& region() const { return region_; }
    uint8_t region_level_offset() const { return region_level_offset_; }
    bool has_region() const { return has_region_; }

    // level_count * 4 + 1.
    uint8_t subband_count() const { return static_cast<uint8_t>(subbands_.size()); }
    uint32_t subblock_total() const { return subblock_total_; }
    // Index 0 is the final low band; 4n-3 .. 4n belong to level n, 1 the
    // coarsest. The caller keeps subband below subband_count.
    const VG3SubbandInfo& subband(uint32_t subband) const { return subbands_[subband]; }

    // Subblocks of a subband are numbered row by row.
    uint32_t subblock_index(uint32_t subband, uint32_t row, uint32_t column) const;
    // A subband without columns yields (0, 0).
    void subblock_position(uint32_t subband, uint32_t index, uint16_t& row,
                           uint16_t& column) const;
    // The subblock size, cut at the subband's last column and row.
    void subblock_extent(uint32_t subband, uint32_t index, uint32_t& width,
                         uint32_t& height) const;

private:
    void build_subband_table();

    VG3ImageInfoFields fields_;
    uint8_t precision_;
    VG3Rect region_;
    uint8_t region_level_offset_;
    bool has_region_;
    uint32_t subblock_total_;
    std::vector<VG3SubbandInfo> subbands_;
};

}  // namespace Quillmark

#endif
