// One tile of a mosaic: where it lies in the mosaic, and the rows of the
// current scene it delivers. A tile builds its decoder (for an embedded
// file, its reader and decoder) only when a scene reaches its rows and
// drops it once it has delivered them, so that the tiles a scene does not
// touch cost nothing but their placement.
#ifndef VG3_COMPOSITE_TILE_H
#define VG3_COMPOSITE_TILE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_byteOrder.h"
#include "qm_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_tileRecords.h"
#include "vg3_types.h"

namespace Quillmark {

class DecimatingStripReader;
class ImageStage;
class RowFifo;
class TileStageFactory;
class VG3Container;
class VG3DecoderTool;
class VG3ImageInfo;
class VG3PacketLookup;
class VG3PlanesetContext;
class VG3WorkBudget;

// Bytes of a pixel value record's values (count bytes for type 5, twice
// that for type 7, none for other types), in memory order.
std::vector<uint8_t> pixel_value_bytes(const VG3PixelValueRecord& record);

class VG3CompositeTile {
public:
    enum State { IDLE = 0, NOTHING = 1, ACTIVE = 2 };

    // All borrowed; the lookup must outlive the tile and serves the opens
    // of its image information. What the tile holds while active (its
    // decoder, plane index and records, FIFOs and strips) counts against
    // the budget, which must outlive the tile; null counts nothing. A VG3
    // tile's passes spend the work budget (null: its decoder tool's own).
    VG3CompositeTile(VG3Container* container, const ValuePair& descriptor,
                     TileStageFactory* factory, const VG3TileGeoRecord* mosaic_geo,
                     VG3PacketLookup* lookup, MemoryBudget* budget = nullptr,
                     VG3WorkBudget* work = nullptr);
    ~VG3CompositeTile();

    // Size, georeferencing, transparent pixel and placement. A placement
    // that does not fit 32-bit coordinates is VG3_FORMAT_ERROR.
    VG3Status open();
    // The tile's part of the scene in its own coordinates at the level.
    VG3Status set_scene(const VG3Rect& tile_scene, int8_t level, uint32_t strip_height,
                        int32_t position_x, int32_t position_y, int64_t origin_x, int64_t origin_y);
    // The rows of the request (tile coordinates) that the tile covers; no
    // rows when it covers none. The rows live until the next call.
    VG3Status read_strip(const VG3Rect& request, VG3Rect& out, const uint8_t*& rows);
    bool has_more_strips() const;
    VG3Status finish();
    // What read_strip of the request would open and keep to the strip's
    // end at the least: the embedded file's stage as counted when the tile
    // was opened; 0 for a tile that is open already or that the request
    // does not reach, and for VG3 tiles.
    uint64_t opening_bytes(const VG3Rect& request) const;

    int32_t kind() const { return descriptor_.second(); }
    int32_t index() const { return descriptor_.first(); }
    State state() const { return state_; }
    // True while the tile holds a decoder or rows for the scene.
    bool is_active() const { return active_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint8_t level_count() const { return level_count_; }
    uint16_t band_count() const { return band_count_; }
    uint8_t bytes_per_sample() const { return bytes_per_sample_; }
    const VG3TileGeoRecord& geo_record() const { return geo_; }
    const VG3Rect& mosaic_rect() const { return mosaic_rect_; }
    const VG3Rect& own_rect() const { return own_rect_; }
    const VG3Rect& tile_scene() const { return scene_; }
    int64_t origin_x() const { return origin_x_; }
    int64_t origin_y() const { return origin_y_; }
    // The pixel whose copies leave the mosaic as it is; null for none.
    const uint8_t* transparent_pixel() const {
        return has_transparent_ ? transparent_.data() : nullptr;
    }

    VG3CompositeTile(const VG3CompositeTile&) = delete;
    VG3CompositeTile& operator=(const VG3CompositeTile&) = delete;

private:
    VG3Status open_info(std::unique_ptr<VG3ImageInfo>& info);
    // The embedded file's stage, counted on the budget while it lives.
    VG3Status open_classical(std::unique_ptr<ImageStage>& stage);
    VG3Status activate();
    VG3Status release();
    VG3Status take_transparent(const VG3PixelValueRecord* record);

    VG3Container* container_;
    ValuePair descriptor_;
    std::unique_ptr<VG3ImageInfo> info_;
    std::unique_ptr<VG3PlanesetContext> context_;
    std::unique_ptr<VG3DecoderTool> tool_;
    std::unique_ptr<ImageStage> classical_;
    ImageStage* stage_;
    std::unique_ptr<DecimatingStripReader> reader_;
    TileStageFactory* factory_;
    const VG3TileGeoRecord* mosaic_geo_;
    VG3PacketLookup* lookup_;
    // The embedded file's bytes in the mosaic's stream.
    int64_t classical_start_;
    int64_t classical_end_;
    uint64_t classical_bytes_;
    VG3TileGeoRecord geo_;
    VG3Rect mosaic_rect_;
    VG3Rect own_rect_;
    VG3Rect scene_;
    std::unique_ptr<RowFifo> fifo_;
    int32_t position_x_;
    int32_t position_y_;
    int64_t origin_x_;
    int64_t origin_y_;
    State state_;

    int8_t level_;
    uint32_t strip_height_;
    bool active_;
    bool delivered_;
    uint32_t width_;
    uint32_t height_;
    uint8_t level_count_;
    uint16_t band_count_;
    uint8_t bytes_per_sample_;
    bool has_transparent_;
    std::vector<uint8_t> transparent_;
    MemoryBudget* budget_;
    VG3WorkBudget* work_;
    // What the active tile's objects hold beyond their own counts.
    MemoryHold held_;
};

}  // namespace Quillmark

#endif
