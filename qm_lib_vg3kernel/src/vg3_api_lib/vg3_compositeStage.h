// The image stage of a mosaic: places every tile by its georeference, and
// fills each strip of the scene with the mosaic's background and then with
// the rows of the tiles it overlaps, in tile-list order, leaving out each
// tile's transparent pixels.
#ifndef VG3_COMPOSITE_STAGE_H
#define VG3_COMPOSITE_STAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vg3_imageStage.h"
#include "vg3_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_tileRecords.h"
#include "vg3_tool.h"
#include "vg3_types.h"
#include "vg3_workBudget.h"

namespace Quillmark {

class TileStageFactory;
class VG3CompositeTile;
class VG3Container;
class VG3ImageInfo;
class VG3PacketLookup;

// Largest strip the stage assembles.
constexpr uint64_t VG3_MAX_COMPOSITE_STRIP_BYTES = 256ull * 1024 * 1024;

class VG3CompositeStage : public ImageStage, public VG3Tool {
public:
    // All borrowed; the factory may be null (classical tiles are refused).
    VG3CompositeStage(VG3Container* container, VG3ImageInfo* mosaic, TileStageFactory* factory);
    ~VG3CompositeStage() override;

    // Once only: the description (the mosaic's), the tile list, one opened
    // tile per entry, the mosaic's background. Tiles must share the
    // mosaic's bands and sample size.
    VG3Status initialize();

    void set_progress_delegate(ProgressDelegate* delegate) override;
    void set_interrupt_delegate(InterruptDelegate* delegate) override;
    VG3Status prepare_strips() override;
    // While strips of the scene remain, tiles or not: parts of the scene
    // that no tile covers still get their background.
    bool has_more_strips() const override { return strips_done_ < strip_count_; }
    VG3Status decode_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count) override;
    VG3Status finish() override;

    // Copies the tile's rows (destination-width pixels each) into the strip
    // at the destination, keeping the strip where a pixel equals the tile's
    // transparent pixel.
    VG3Status copy_tile_rows(uint8_t* strip, uint32_t strip_width, uint32_t strip_rows,
                             const uint8_t* rows, const VG3Rect& destination,
                             const VG3CompositeTile& tile) const;

    // The budget of the mosaic's decodes: the tiles and their lookup, the
    // strip, and everything an active tile holds (its decoder tool shares
    // it). Its own, or one shared with the rest of the decode (before
    // initialize only, VG3_INVALID_STATE after; it must outlive the stage).
    MemoryBudget& memory_budget() { return *budget_; }
    VG3Status share_memory_budget(MemoryBudget* budget) override;
    // The pass work of the mosaic's decodes, all tiles of a scene on one
    // allowance. Its own, begun afresh with each scene; or one shared with
    // the rest of the decode, which its owner begins (before initialize
    // only, as the memory budget).
    VG3WorkBudget& work_budget() { return *work_; }
    VG3Status share_work_budget(VG3WorkBudget* work);

    size_t tile_count() const { return tiles_.size(); }
    const VG3CompositeTile& tile(size_t i) const { return *tiles_[i]; }
    // Tiles holding a decoder or rows right now.
    size_t active_tiles() const;

private:
    // Before the tiles: it outlives what they give back.
    MemoryBudget own_budget_;
    MemoryBudget* budget_;
    VG3WorkBudget own_work_;
    VG3WorkBudget* work_;
    // The tiles and their lookup.
    MemoryHold tiles_held_;
    MemoryHold strip_held_;
    VG3ImageInfo* info_;
    VG3Container* container_;
    std::vector<std::unique_ptr<VG3CompositeTile>> tiles_;
    uint16_t band_count_;
    uint8_t bytes_per_sample_;
    std::vector<uint8_t> strip_;
    VG3TileGeoRecord geo_;
    uint32_t strips_done_;
    TileStageFactory* factory_;

    uint32_t strip_count_;
    std::unique_ptr<VG3PacketLookup> lookup_;
    std::vector<uint8_t> background_;
    // Tiles the scene touches, in tile-list order.
    std::vector<size_t> touched_;
    // What the budget held once the scene was prepared, no tile open.
    uint64_t prepared_used_ = 0;
};

}  // namespace Quillmark

#endif
