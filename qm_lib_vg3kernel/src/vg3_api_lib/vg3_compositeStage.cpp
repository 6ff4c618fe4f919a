/*
 * Assembles a mosaic scene strip by strip from the tiles in the tile list. Initialization checks
 * the list, builds one packet lookup for all tiles and opens each tile for its layout and
 * placement. Preparing a scene cuts it against every tile and records the touched ones in list
 * order, which later decides who overwrites whom. Each strip is then filled with background and
 * overlaid with the rows those tiles return. Tiles, lookup and strip buffer are counted against
 * one memory budget, so budgets must be shared before initialization, and a scene must be prepared
 * before strips are decoded.
 */
#include "vg3_compositeStage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qm_geometry.h"
#include "vg3_compositeTile.h"
#include "vg3_container.h"
#include "vg3_containerPacketLookup.h"
#include "vg3_imageInfo.h"
#include "vg3_packetDatabase.h"
#include "vg3_tileListTool.h"

namespace Quillmark {

namespace {

// Asked for classical tiles only; VG3 tiles just have to match the mosaic's own layout.
bool usable_pixel_layout(uint16_t bands, uint8_t bytes) {
    return (bands == 1 || bands == 3 || bands == 4) && (bytes == 1 || bytes == 2);
}

// A tile of the list, with its slot in the tile array.
constexpr uint64_t kTileBytes = sizeof(VG3CompositeTile) + sizeof(void*);
// A data packet in the lookup: its header copied while the ids are
// collected, the id in two lists and in two sets.
constexpr uint64_t kLookupBytes = sizeof(VG3PacketHeader) + 2 * sizeof(PacketId) + 2 * 64;

}  // namespace

// Both budget pointers start at the stage's own members, and the holds start on the own budget;
// the share calls redirect them.
VG3CompositeStage::VG3CompositeStage(VG3Container* container, VG3ImageInfo* mosaic,
                                     TileStageFactory* factory)
    : ImageStage(16),
      budget_(&own_budget_),
      work_(&own_work_),
      tiles_held_(&own_budget_),
      strip_held_(&own_budget_),
      info_(mosaic),
      container_(container),
      band_count_(0),
      bytes_per_sample_(0),
      strips_done_(0),
      factory_(factory),
      strip_count_(0) {}

VG3CompositeStage::~VG3CompositeStage() {
    // The tiles borrow the lookup.
    tiles_.clear();
    lookup_.reset();
}

// Refused once initialized, because by then the holds carry bytes on the old budget and the tiles
// have been given its pointer. Both holds must move together with the pointer.
VG3Status VG3CompositeStage::share_memory_budget(MemoryBudget* budget) {
    if (is_initialized() || budget == nullptr) return VG3_INVALID_STATE;
    budget_ = budget;
    tiles_held_.set_budget(budget);
    strip_held_.set_budget(budget);
    return VG3_OK;
}

// Besides redirecting the tiles' work, this turns off the reset at the start of each scene:
// prepare_strips begins only the stage's own budget.
VG3Status VG3CompositeStage::share_work_budget(VG3WorkBudget* work) {
    if (is_initialized() || work == nullptr) return VG3_INVALID_STATE;
    work_ = work;
    return VG3_OK;
}

VG3Status VG3CompositeStage::initialize() {
    VG3Status status = initialize_once();
    if (status != VG3_OK) return status;
    if (container_ == nullptr || info_ == nullptr || info_->record() == nullptr ||
        !container_->is_mosaic())
        return VG3_INVALID_STATE;
    description_ = info_->description();
    try {
        VG3TileList tiles;
        {
            VG3TileListTool list(container_);
            list.set_memory_budget(budget_);
            status = list.initialize();
            if (status != VG3_OK) return status;
            // The tool's copies go before the tiles are made.
            if (!tiles_held_.try_hold(tiles_held_.held() + uint64_t(list.tile_list().size()) * kTileBytes))
                return VG3_OUT_OF_MEMORY;
            // Copied while the tool still lives, since the list belongs to it; the closing brace
            // then frees the tool.
            tiles = list.tile_list();
        }
        band_count_ = info_->band_count();
        const uint32_t bytes = info_->bytes_per_sample();
        if (band_count_ == 0 || (bytes != 1 && bytes != 2)) return VG3_FORMAT_ERROR;
        bytes_per_sample_ = uint8_t(bytes);
        geo_.copy(info_->geo_record());
        const size_t pixel = size_t(band_count_) * bytes_per_sample_;
        if (info_->has_background_pixel() && info_->background_pixel() != nullptr) {
            // The fill reads a whole pixel: a shorter record is refused; one
            // without values leaves the fill at zero.
            std::vector<uint8_t> values = pixel_value_bytes(*info_->background_pixel());
            // With 3 bands of 2 bytes a pixel is 6 bytes: a 4-byte record is refused, and an
            // 8-byte one is cut to its first 6.
            if (!values.empty() && values.size() < pixel) return VG3_FORMAT_ERROR;
            if (!values.empty()) background_.assign(values.begin(), values.begin() + long(pixel));
        }

        // One index of the data packets serves every tile's opens.
        if (!tiles_held_.try_hold(tiles_held_.held() + uint64_t(container_->packet_count()) * kLookupBytes))
            return VG3_OUT_OF_MEMORY;
        // Must exist before the loop below, which hands its raw pointer to every tile.
        lookup_.reset(new VG3PacketLookup(container_));
        status = lookup_->initialize();
        if (status != VG3_OK) return status;
        tiles_.reserve(tiles.size());
        for (const ValuePair& descriptor : tiles) {
            const int32_t kind = descriptor.second();
            if (kind != TILE_KIND_VG3 && kind != TILE_KIND_CLASSICAL) return VG3_INVALID_STATE;
            if (kind == TILE_KIND_CLASSICAL && factory_ == nullptr) return VG3_INVALID_STATE;
            tiles_.emplace_back(new VG3CompositeTile(container_, descriptor,
                                                     kind == TILE_KIND_CLASSICAL ? factory_ : nullptr,
                                                     &geo_, lookup_.get(), budget_, work_));
            VG3CompositeTile& tile = *tiles_.back();
            // Opening fills in the band count and sample size compared below, so it has to come
            // first.
            status = tile.open();
            if (status != VG3_OK) return status;
            // Tile rows are copied into the mosaic's strips pixel for pixel.
            if (tile.band_count() != band_count_ || tile.bytes_per_sample() != bytes_per_sample_ ||
                (kind == TILE_KIND_CLASSICAL &&
                 !usable_pixel_layout(tile.band_count(), tile.bytes_per_sample())))
                return VG3_FORMAT_ERROR;
        }
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    return VG3_OK;
}

// Both bases declare this setter; a call made through either one ends in the tool's version.
void VG3CompositeStage::set_progress_delegate(ProgressDelegate* delegate) {
    VG3Tool::set_progress_delegate(delegate);
}

void VG3CompositeStage::set_interrupt_delegate(InterruptDelegate* delegate) {
    VG3Tool::set_interrupt_delegate(delegate);
}

VG3Status VG3CompositeStage::prepare_strips() {
    // The tiles spend the stage's budget: a scene across many of them is
    // one scene.
    if (work_ == &own_work_) work_->begin_scene();
    VG3Status status = report_progress(0.0f);
    if (status != VG3_OK) return status;
    VG3Rect scene{};
    int8_t level = 0;
    get_scene(scene, level);
    // Cleared before anything can fail, so a scene that is refused early leaves no strips or
    // touched tiles of the previous one behind.
    strips_done_ = 0;
    strip_count_ = 0;
    touched_.clear();
    const int64_t scene_width = scene.width();
    const int64_t scene_rows = scene.height();
    const uint32_t h = strip_height();
    // Rounds up so that a partial last strip counts: 100 rows in strips of 16 give (100 + 15) / 16
    // = 7. An empty scene keeps the count at zero.
    if (scene_width > 0 && scene_rows > 0)
        strip_count_ = uint32_t((uint64_t(scene_rows) + h - 1) / h);

    try {
        for (size_t i = 0; i < tiles_.size(); ++i) {
            VG3CompositeTile& tile = *tiles_[i];
            const VG3Rect& m = tile.mosaic_rect();
            // Rectangles include their last row and column, hence the + 1 before scaling.
            const int64_t w = scale_to_level(m.x1 - m.x0 + 1, level);
            const int64_t th = scale_to_level(m.y1 - m.y0 + 1, level);
            const int64_t ox = scale_to_level(m.x0, level);
            const int64_t oy = scale_to_level(m.y0, level);
            // The tile at the level, cut to the scene, in tile coordinates.
            const int64_t x0 = std::max<int64_t>(ox, scene.x0) - ox;
            const int64_t y0 = std::max<int64_t>(oy, scene.y0) - oy;
            // For a tile at column 100, 50 wide, and scene columns 120 to 139, x0 is 120 - 100 =
            // 20 and x1 is min(149, 139) - 100 = 39.
            const int64_t x1 = std::min<int64_t>(ox + w - 1, scene.x1) - ox;
            const int64_t y1 = std::min<int64_t>(oy + th - 1, scene.y1) - oy;
            // Without an overlap the rectangle stays inverted on at least one axis, and the tile
            // then takes no part in the scene.
            VG3Rect tile_scene{0, 0, -1, -1};
            if (x1 >= x0 && y1 >= y0 && scene_width > 0 && scene_rows > 0)
                tile_scene = VG3Rect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
            else if (x1 >= x0)
                tile_scene = VG3Rect{int32_t(x0), 0, int32_t(x1), -1};
            else if (y1 >= y0)
                tile_scene = VG3Rect{0, int32_t(y0), -1, int32_t(y1)};
            // This also releases whatever the tile held for an earlier scene. No decoder is made
            // here; that waits for the first strip that reaches the tile.
            status = tile.set_scene(tile_scene, level, h, m.x0, m.y0, ox, oy);
            if (status != VG3_OK) return status;
            if (tile.state() == VG3CompositeTile::ACTIVE) touched_.push_back(i);
        }

        if (strip_count_ > 0) {
            // Computed in 64 bits and capped before allocating; the cap also keeps the size within
            // the 32-bit byte count that decode_strip returns.
            const uint64_t bytes = uint64_t(h) * bytes_per_sample_ * uint64_t(scene_width) * band_count_;
            if (bytes > VG3_MAX_COMPOSITE_STRIP_BYTES) return VG3_OUT_OF_MEMORY;
            if (strip_.size() < bytes) {
                // The old buffer is freed first, so the two never exist side by side. A buffer
                // that is already large enough is kept for the next scene.
                std::vector<uint8_t>().swap(strip_);
                if (!strip_held_.try_hold(bytes)) {
                    // The old buffer is gone by now, so its bytes must not stay counted.
                    strip_held_.release();
                    return VG3_OUT_OF_MEMORY;
                }
                strip_.resize(size_t(bytes));
            }
        }
    } catch (const std::bad_alloc&) {
        return VG3_OUT_OF_MEMORY;
    }
    // Taken after every tile was released by set_scene, as the base from which decode_strip works
    // out the room for opening tiles.
    prepared_used_ = budget_->used();
    return VG3_OK;
}

VG3Status VG3CompositeStage::decode_strip(VG3Rect& rect, const uint8_t** buffer,
                                          uint32_t& byte_count) {
    if (!has_more_strips()) return VG3_INVALID_STATE;
    const uint32_t h = strip_height();
    const int64_t y0 = int64_t(scene_.y0) + int64_t(h) * strips_done_;
    // The last strip may be short: with scene rows 0 to 99 and a height of 16, strip 6 runs from
    // 96 to min(99, 111) = 99, which is 4 rows.
    const int64_t y1 = std::min<int64_t>(scene_.y1, y0 + h - 1);
    const VG3Rect r{scene_.x0, int32_t(y0), scene_.x1, int32_t(y1)};
    const uint32_t width = uint32_t(r.width());
    const uint32_t rows = uint32_t(y1 - y0 + 1);
    const size_t pixel = size_t(band_count_) * bytes_per_sample_;
    const size_t bytes = size_t(width) * rows * pixel;
    // Also catches a scene whose strip buffer was refused: the strip count is set by then, but the
    // buffer is empty.
    if (bytes > strip_.size()) return VG3_INVALID_STATE;

    if (background_.empty()) {
        std::memset(strip_.data(), 0, bytes);
    } else {
        std::memcpy(strip_.data(), background_.data(), pixel);
        // Doubling copies: the filled part is copied over the rest.
        for (size_t filled = pixel; filled < bytes;) {
            // With 3-byte pixels and 30 bytes, the filled part grows 3, 6, 12, 24, 30. Since n
            // never exceeds the filled part, source and target don't overlap, and copies start on
            // a pixel boundary.
            const size_t n = std::min(filled, bytes - filled);
            std::memcpy(strip_.data() + filled, strip_.data(), n);
            filled += n;
        }
    }

    // The strip in a tile's coordinates.
    auto request_of = [&r](const VG3CompositeTile& tile) {
        return r.translated(-tile.origin_x(), -tile.origin_y());
    };
    // Every tile the strip opens keeps its stage to the strip's end, on top
    // of what the prepared scene holds: a strip across more embedded files
    // than the budget has room for is refused before any of them opens.
    const uint64_t room = budget_->limit() > prepared_used_ ? budget_->limit() - prepared_used_ : 0;
    uint64_t opening = 0;
    for (size_t i : touched_) {
        // Zero for VG3 tiles, for tiles already open and for those the strip misses; otherwise the
        // bytes measured when the classical tile was first opened.
        opening += tiles_[i]->opening_bytes(request_of(*tiles_[i]));
        if (opening > room) return VG3_OUT_OF_MEMORY;
    }

    bool delivered = false;
    for (size_t i : touched_) {
        VG3CompositeTile& tile = *tiles_[i];
        const VG3Rect request = request_of(tile);
        VG3Rect out{0, 0, -1, -1};
        const uint8_t* tile_rows = nullptr;
        const VG3Status status = tile.read_strip(request, out, tile_rows);
        if (status != VG3_OK) return status;
        // A tile may succeed without rows, for example when the strip lies above or below its part
        // of the scene; the background then stays.
        if (tile_rows == nullptr || out.is_empty()) continue;
        // From tile to strip coordinates: with the tile at column 100 and the scene starting at
        // 120, tile columns 20 to 39 become 0 to 19.
        const VG3Rect destination = out.translated(tile.origin_x() - r.x0, tile.origin_y() - r.y0);
        const VG3Status copied = copy_tile_rows(strip_.data(), width, rows, tile_rows, destination, tile);
        if (copied != VG3_OK) return copied;
        delivered = true;
    }

    // The caller gets a pointer into the stage's own buffer, which the next strip overwrites.
    rect = r;
    *buffer = strip_.data();
    byte_count = uint32_t(bytes);
    // Strips of pure background report nothing. The fraction uses the last row's index, so 100
    // rows end at 0.99 and finish reports the 1.0.
    if (delivered) {
        const VG3Status status = report_progress(
            float(double(int64_t(r.y1) - scene_.y0) / double(scene_.height())));
        if (status != VG3_OK) return status;
    }
    ++strips_done_;
    return VG3_OK;
}

VG3Status VG3CompositeStage::copy_tile_rows(uint8_t* strip, uint32_t strip_width, uint32_t strip_rows,
                                            const uint8_t* rows, const VG3Rect& destination,
                                            const VG3CompositeTile& tile) const {
    // Nothing is written outside the strip, whatever the rectangle says.
    if (destination.x0 < 0 || destination.y0 < 0 || destination.is_empty() ||
        uint32_t(destination.x1) >= strip_width || uint32_t(destination.y1) >= strip_rows)
        return VG3_FAILURE;
    const size_t pixel = size_t(band_count_) * bytes_per_sample_;
    const size_t width = size_t(destination.width());
    const size_t row_bytes = width * pixel;
    const uint8_t* transparent = tile.transparent_pixel();
    for (int32_t y = destination.y0; y <= destination.y1; ++y, rows += row_bytes) {
        // In a strip 200 pixels wide with 3-byte pixels, row 2 and column 10 start at (2 * 200 +
        // 10) * 3 = 1230.
        uint8_t* dst = strip + (size_t(y) * strip_width + size_t(destination.x0)) * pixel;
        if (transparent == nullptr) {
            std::memcpy(dst, rows, row_bytes);
            continue;
        }
        const uint8_t* src = rows;
        // Whole pixels are compared, so one that differs from the transparent value in a single
        // band is still copied.
        for (size_t x = 0; x < width; ++x, src += pixel, dst += pixel)
            if (std::memcmp(src, transparent, pixel) != 0) std::memcpy(dst, src, pixel);
    }
    return VG3_OK;
}

// Every touched tile is finished even after one fails, so none keeps its decoder; the first error
// is returned, and completion is then not reported. The strip buffer stays for the next scene.
VG3Status VG3CompositeStage::finish() {
    VG3Status first = VG3_OK;
    for (size_t i : touched_) {
        const VG3Status status = tiles_[i]->finish();
        if (first == VG3_OK) first = status;
    }
    touched_.clear();
    if (first != VG3_OK) return first;
    return report_progress(1.0f);
}

size_t VG3CompositeStage::active_tiles() const {
    size_t n = 0;
    for (const auto& t : tiles_) n += t->is_active() ? 1 : 0;
    return n;
}

}  // namespace Quillmark
