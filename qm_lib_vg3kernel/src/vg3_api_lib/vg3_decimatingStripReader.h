// Reads a tile's stage at a level the tile may not have: beyond its coarsest
// coded level, the coarsest level is decoded and every 2^n-th row and
// column of it kept.
#ifndef VG3_DECIMATING_STRIP_READER_H
#define VG3_DECIMATING_STRIP_READER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_types.h"

namespace Quillmark {

class ImageStage;
class RowFifo;

// The decimation factor 2^n is held in 8 bits.
constexpr uint8_t VG3_MAX_EXTRA_LEVELS = 7;
// Largest output strip the reader builds.
constexpr uint64_t VG3_MAX_DECIMATED_STRIP_BYTES = 256ull * 1024 * 1024;

// Output pixel j of a row is source pixel j * factor, all bands copied.
void decimate_rows_8(const uint8_t* source, uint8_t* out, uint32_t out_width, uint32_t factor,
                     uint32_t bands);
void decimate_rows_16(const uint16_t* source, uint16_t* out, uint32_t out_width, uint32_t factor,
                      uint32_t bands);

class DecimatingStripReader {
public:
    // The stage is borrowed.
    DecimatingStripReader(ImageStage* stage, uint8_t coded_level_count);
    ~DecimatingStripReader();

    void initialize();
    // The decimation FIFO and the output strips count against it (null:
    // nothing counted); it must outlive the reader.
    void set_memory_budget(MemoryBudget* budget) {
        budget_ = budget;
        out_held_.set_budget(budget);
    }
    // More than VG3_MAX_EXTRA_LEVELS levels beyond the coded ones are
    // refused (VG3_INVALID_ARGUMENT).
    VG3Status set_scene(const VG3Rect& rect, int8_t level);
    VG3Status prepare();
    bool has_more() const { return out_done_ < out_count_; }
    // Every strip has the requested width; rows are back to back.
    VG3Status read_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count);
    VG3Status finish();

    uint8_t extra_levels() const { return extra_; }
    const VG3Rect& stage_scene() const { return stage_rect_; }
    int8_t stage_level() const { return stage_level_; }

    DecimatingStripReader(const DecimatingStripReader&) = delete;
    DecimatingStripReader& operator=(const DecimatingStripReader&) = delete;

private:
    void advance_output();

    ImageStage* stage_;
    uint8_t coded_levels_;
    VG3Rect stage_rect_;
    int8_t stage_level_;
    VG3Rect requested_;
    int8_t level_;
    uint8_t extra_;
    uint32_t out_done_;
    uint32_t out_count_;
    VG3Rect out_strip_;
    uint32_t stage_done_;
    uint32_t stage_count_;
    VG3Rect stage_strip_;
    uint32_t strip_height_;
    std::unique_ptr<RowFifo> fifo_;
    std::vector<uint8_t> out_;
    uint32_t pixel_bytes_;
    uint64_t stage_row_bytes_;
    MemoryBudget* budget_ = nullptr;
    MemoryHold out_held_;
};

}  // namespace Quillmark

#endif
