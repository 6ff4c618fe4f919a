// The image stage of an embedded second-generation tile: its reader and
// decoder over a window of the file, each strip decoded into a buffer of
// the tile's own interleaved 8-bit or 16-bit samples.
#ifndef VG2_TILE_STAGE_H
#define VG2_TILE_STAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_memoryBudget.h"
#include "vg3_imageStage.h"
#include "vg3_tileRecords.h"
#include "vg3_types.h"

namespace Quillmark {

class ImageDecoder;
class SubStream;
class VG2Reader;

// Largest strip the stage decodes at once.
constexpr uint64_t VG2_TILE_MAX_STRIP_BYTES = 256ull * 1024 * 1024;

class VG2TileStage : public ImageStage {
public:
    // Takes ownership of all three; the decoder was made by the reader,
    // which reads the sub-stream.
    VG2TileStage(SubStream* stream, VG2Reader* reader, ImageDecoder* decoder);
    ~VG2TileStage() override;

    void set_progress_delegate(ProgressDelegate*) override {}
    void set_interrupt_delegate(InterruptDelegate*) override {}
    VG3Status prepare_strips() override;
    bool has_more_strips() const override { return strips_done_ < strip_count_; }
    // Raises the decoder's kit exceptions, and GeometryException for a
    // scene without rows or columns.
    VG3Status decode_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count) override;
    // The strip goes: a tile that has delivered its rows keeps nothing.
    VG3Status finish() override;
    // Counts what the reader and decoder hold, again after every strip,
    // and every strip buffer.
    VG3Status share_memory_budget(MemoryBudget* budget) override;

    uint32_t strip_count() const { return strip_count_; }

private:
    uint64_t holdings() const;

    std::unique_ptr<VG2Reader> reader_;
    std::unique_ptr<ImageDecoder> decoder_;
    std::unique_ptr<SubStream> stream_;
    uint32_t strips_done_;
    uint32_t strip_count_;
    // What the description points to for no-data and background: an
    // embedded file has neither.
    VG3PixelValueRecord empty_pixel_;
    std::vector<uint8_t> strip_;
    int32_t bits_per_sample_;
    MemoryBudget* budget_ = nullptr;
    MemoryHold reader_held_;
    MemoryHold strip_held_;
};

}  // namespace Quillmark

#endif
