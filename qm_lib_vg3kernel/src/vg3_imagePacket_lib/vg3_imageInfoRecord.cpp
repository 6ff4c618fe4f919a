/*
 * Checks the fields that describe a tile and derives from them a table of subband sizes and
 * subblock counts. check_fields walks the same halving as build_subband_table without storing
 * anything, so limits can be tested before the table is allocated; the two must stay in step.
 * Construction and copying rebuild the table from the stored fields. The subblock functions
 * translate between positions, indices and sizes by that table and do not check their arguments
 * against it.
 */
#include "vg3_imageInfoRecord.h"

namespace Quillmark {

namespace {

// The two halves add up to v, so 5 splits into 2 and 3. half_up avoids computing v + 1, which
// would wrap at the top of the range.
uint32_t half_down(uint32_t v) { return v / 2; }
uint32_t half_up(uint32_t v) { return v / 2 + (v & 1); }

// Subblocks along a side; 0 for a subblock size of 0 so that unchecked
// fields never divide by zero.
uint64_t subblocks_along(uint32_t length, uint16_t subblock_size) {
    if (subblock_size == 0) return 0;
    // Rounds up: a length of 100 in subblocks of 32 gives 131 / 32 = 4. The 64-bit sum cannot
    // wrap.
    return (static_cast<uint64_t>(length) + subblock_size - 1) / subblock_size;
}

}  // namespace

VG3Status VG3ImageInfoRecord::check_fields(const VG3ImageInfoFields& f) {
    if (f.width == 0 || f.height == 0 || f.width > VG3_MAX_DIMENSION ||
        f.height > VG3_MAX_DIMENSION)
        return VG3_FORMAT_ERROR;
    if (f.band_count == 0 || f.plane_count == 0 || f.plane_count > VG3_MAX_PLANE_COUNT)
        return VG3_FORMAT_ERROR;
    if (f.level_count > VG3_MAX_LEVEL_COUNT || f.subblock_size == 0) return VG3_FORMAT_ERROR;
    if (f.data_type < 0 || f.data_type > VG3_DATA_TYPE_LAST) return VG3_FORMAT_ERROR;
    if (f.reserved_value_width != 0 && f.reserved_value_width != 1 &&
        f.reserved_value_width != 2 && f.reserved_value_width != 4)
        return VG3_FORMAT_ERROR;
    // The largest subband of every level is the ceiling half, so checking
    // the ceiling sizes covers all four subbands of a level.
    uint64_t total = 0;
    uint32_t w = f.width;
    uint32_t h = f.height;
    // Example: 5 x 5 with one level and subblock size 2 splits into sides of 3 and 2, that is 2
    // and 1 subblocks, adding 4 + 2 + 2 + 1 = 9; the 3 x 3 low band adds 4 more.
    for (uint32_t n = f.level_count; n >= 1; --n) {
        const uint64_t rows = subblocks_along(half_up(h), f.subblock_size);
        const uint64_t cols = subblocks_along(half_up(w), f.subblock_size);
        // Each side is limited before multiplying, so a product fits 32 bits and the 64-bit total
        // cannot overflow across at most 63 levels.
        if (rows > VG3_MAX_SUBBLOCKS_PER_SIDE || cols > VG3_MAX_SUBBLOCKS_PER_SIDE)
            return VG3_FORMAT_ERROR;
        total += subblocks_along(half_up(h), f.subblock_size) *
                 subblocks_along(half_up(w), f.subblock_size);
        total += subblocks_along(half_down(h), f.subblock_size) *
                 subblocks_along(half_up(w), f.subblock_size);
        total += subblocks_along(half_up(h), f.subblock_size) *
                 subblocks_along(half_down(w), f.subblock_size);
        total += subblocks_along(half_down(h), f.subblock_size) *
                 subblocks_along(half_down(w), f.subblock_size);
        w = half_up(w);
        h = half_up(h);
    }
    const uint64_t rows = subblocks_along(h, f.subblock_size);
    const uint64_t cols = subblocks_along(w, f.subblock_size);
    // With level count 0 the loop is skipped, and this is the only check of the counts per side.
    if (rows > VG3_MAX_SUBBLOCKS_PER_SIDE || cols > VG3_MAX_SUBBLOCKS_PER_SIDE)
        return VG3_FORMAT_ERROR;
    total += rows * cols;
    if (total > UINT32_MAX) return VG3_FORMAT_ERROR;
    return VG3_OK;
}

VG3Status VG3ImageInfoRecord::check_region(const VG3ImageInfoFields& f, const VG3Rect& r,
                                           uint8_t level_offset) {
    // Corners are inclusive, so x0 == x1 is one column wide. Refusing negative starts and reversed
    // corners first means x1 and y1 are not negative when cast below.
    if (r.x0 < 0 || r.y0 < 0 || r.x0 > r.x1 || r.y0 > r.y1) return VG3_FORMAT_ERROR;
    if (static_cast<uint32_t>(r.x1) >= f.width || static_cast<uint32_t>(r.y1) >= f.height)
        return VG3_FORMAT_ERROR;
    if (level_offset > f.level_count) return VG3_FORMAT_ERROR;
    return VG3_OK;
}

VG3ImageInfoRecord::VG3ImageInfoRecord(const VG3ImageInfoFields& fields)
    : fields_(fields),
      precision_(static_cast<uint8_t>(vg3_precision(fields.data_type))),
      region_{0, 0, static_cast<int32_t>(fields.width - 1), static_cast<int32_t>(fields.height - 1)},
      region_level_offset_(0),
      has_region_(false),
      subblock_total_(0) {
    build_subband_table();
}

VG3ImageInfoRecord::VG3ImageInfoRecord(const VG3ImageInfoRecord& other)
    : fields_(other.fields_),
      precision_(0),
      region_(other.region_),
      region_level_offset_(0),
      has_region_(false),
      subblock_total_(0) {
    copy(other);
}

VG3ImageInfoRecord& VG3ImageInfoRecord::operator=(const VG3ImageInfoRecord& other) {
    if (this != &other) copy(other);
    return *this;
}

VG3ImageInfoRecord::~VG3ImageInfoRecord() = default;

void VG3ImageInfoRecord::copy(const VG3ImageInfoRecord& other) {
    fields_ = other.fields_;
    region_ = other.region_;
    region_level_offset_ = other.region_level_offset_;
    has_region_ = other.has_region_;
    precision_ = static_cast<uint8_t>(vg3_precision(fields_.data_type));
    build_subband_table();
}

// The table and total are left out since they follow from the level count, sizes and subblock size
// compared here. A new stored field must be added by hand, or records differing only in it would
// count as equal.
bool VG3ImageInfoRecord::equals(const VG3ImageInfoRecord& o) const {
    const VG3ImageInfoFields& a = fields_;
    const VG3ImageInfoFields& b = o.fields_;
    return a.tile_index == b.tile_index && a.width == b.width && a.height == b.height &&
           a.level_count == b.level_count && a.band_count == b.band_count &&
           a.plane_count == b.plane_count && a.subblock_size == b.subblock_size &&
           a.data_type == b.data_type && a.range_min == b.range_min &&
           a.range_max == b.range_max && a.color_space == b.color_space &&
           a.reserved1 == b.reserved1 && a.color_transform == b.color_transform &&
           a.transform_kind == b.transform_kind && a.reserved2 == b.reserved2 &&
           a.synthesis_mode == b.synthesis_mode && a.has_record_tag == b.has_record_tag &&
           a.reserved_value_width == b.reserved_value_width &&
           a.planeset_flags == b.planeset_flags && a.plane_storage == b.plane_storage &&
           a.subblock_state == b.subblock_state && a.aux_state == b.aux_state &&
           precision_ == o.precision_ && region_ == o.region_ &&
           has_region_ == o.has_region_ && region_level_offset_ == o.region_level_offset_;
}

// Stores without checking; values from a file go through check_region first. has_region_ is what
// makes the writer emit the region block.
void VG3ImageInfoRecord::set_region(const VG3Rect& region, uint8_t level_offset) {
    region_ = region;
    region_level_offset_ = level_offset;
    has_region_ = true;
}

void VG3ImageInfoRecord::set_planeset(uint8_t flags, int32_t storage) {
    fields_.planeset_flags = flags;
    fields_.plane_storage = storage;
}

void VG3ImageInfoRecord::build_subband_table() {
    const uint32_t levels = fields_.level_count;
    subbands_.assign(levels * 4 + 1, VG3SubbandInfo{0, 0, 0, 0});
    uint32_t w = fields_.width;
    uint32_t h = fields_.height;
    for (uint32_t n = levels; n >= 1; --n) {
        // All four sizes come from this level's input, so w and h shrink only afterwards. For
        // width 5, height 7 and one level, entry 4 is 2 x 3, entry 3 is 3 x 3, entry 2 is 2 x 4,
        // and entries 1 and 0 are 3 x 4.
        subbands_[4 * n] = {half_down(w), half_down(h), 0, 0};
        subbands_[4 * n - 1] = {half_up(w), half_down(h), 0, 0};
        subbands_[4 * n - 2] = {half_down(w), half_up(h), 0, 0};
        subbands_[4 * n - 3] = {half_up(w), half_up(h), 0, 0};
        w = half_up(w);
        h = half_up(h);
    }
    subbands_[0] = {w, h, 0, 0};
    uint64_t total = 0;
    for (VG3SubbandInfo& s : subbands_) {
        // Unchecked fields saturate here instead of wrapping.
        const uint64_t rows = subblocks_along(s.height, fields_.subblock_size);
        const uint64_t cols = subblocks_along(s.width, fields_.subblock_size);
        // A count above 65535 is stored as 0, so that subband adds nothing to the total. Fields
        // that passed check_fields do not produce such a count.
        s.subblock_rows = static_cast<uint16_t>(rows > VG3_MAX_SUBBLOCKS_PER_SIDE ? 0 : rows);
        s.subblock_columns = static_cast<uint16_t>(cols > VG3_MAX_SUBBLOCKS_PER_SIDE ? 0 : cols);
        total += static_cast<uint64_t>(s.subblock_rows) * s.subblock_columns;
    }
    subblock_total_ = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

uint32_t VG3ImageInfoRecord::subblock_index(uint32_t subband, uint32_t row,
                                            uint32_t column) const {
    // With 4 columns, row 2 and column 1 give 9; subblock_position reverses this.
    return row * subbands_[subband].subblock_columns + column;
}

void VG3ImageInfoRecord::subblock_position(uint32_t subband, uint32_t index, uint16_t& row,
                                           uint16_t& column) const {
    const uint32_t columns = subbands_[subband].subblock_columns;
    if (columns == 0) {
        row = 0;
        column = 0;
        return;
    }
    row = static_cast<uint16_t>(index / columns);
    column = static_cast<uint16_t>(index % columns);
}

void VG3ImageInfoRecord::subblock_extent(uint32_t subband, uint32_t index, uint32_t& width,
                                         uint32_t& height) const {
    const VG3SubbandInfo& s = subbands_[subband];
    const uint32_t size = fields_.subblock_size;
    uint16_t row = 0;
    uint16_t column = 0;
    subblock_position(subband, index, row, column);
    width = size;
    height = size;
    if (s.subblock_columns == 0 || s.subblock_rows == 0) {
        width = 0;
        height = 0;
        return;
    }
    // A width of 100 with size 32 has 4 columns, the last 100 - 96 = 4 wide; a width of 64 leaves
    // the last one a full 32.
    if (column + 1u == s.subblock_columns) width = s.width - column * size;
    if (row + 1u == s.subblock_rows) height = s.height - row * size;
}

}  // namespace Quillmark
