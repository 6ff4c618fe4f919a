// The decoder of a VG3 image: drives one image stage (the decoder tool of a
// single tile, or the composite stage of a mosaic) and feeds the rows it
// delivers into the caller's buffer.
#ifndef VG3_DECODER_H
#define VG3_DECODER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "qm_geometry.h"
#include "qm_imageDecoder.h"
#include "qm_pixelProperties.h"
#include "vg3_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_workBudget.h"

namespace Quillmark {

class CallbackInterruptDelegate;
class CallbackProgressDelegate;
class ImageStage;
class Stream;
class TileStageFactory;
class VG3DecoderTool;
class VG3ImageInfo;
class VG3ImageInfoRecord;
class VG3PlanesetContext;

class VG3Decoder : public ImageDecoder {
public:
    // Both borrowed; they must outlive the decoder.
    VG3Decoder(VG3ImageInfo* info, Stream* stream);
    ~VG3Decoder() override;

    // Once, by the reader: the tile-0 planeset, the stage, the output format.
    VG3Status open();

    void begin() override;
    void decode(ImageBuffer& buffer) override;
    void end() override;

    // The decoder's region intersected with the level's rectangle.
    void clip_scene(ImageStage& stage);
    const Region& clipped_scene() const { return clipped_; }
    const PixelProperties& output_format() const { return output_; }
    ImageStage* stage() const;
    // One budget for everything the decoder holds: the tile's plane index
    // and records and its decode buffers, or the mosaic stage with all its
    // tiles.
    MemoryBudget& memory_budget() { return budget_; }
    // The pass work of the decode, shared as the memory is and begun
    // afresh with each decode.
    VG3WorkBudget& work_budget() { return work_; }

private:
    // Before the stages: it outlives what they give back.
    MemoryBudget budget_;
    VG3WorkBudget work_;
    PixelProperties output_;
    Region clipped_;
    VG3ImageInfo* info_;
    std::unique_ptr<VG3PlanesetContext> context_;
    std::unique_ptr<VG3DecoderTool> tool_;
    // The composite stage of a mosaic.
    std::unique_ptr<ImageStage> composite_;
    const VG3ImageInfoRecord* record_;
    std::unique_ptr<CallbackProgressDelegate> progress_;
    std::unique_ptr<CallbackInterruptDelegate> interrupt_;
    std::vector<int32_t> band_order_;
    Stream* stream_;
    std::unique_ptr<TileStageFactory> factory_;
    bool opened_;

    // The stage's strip being handed to the buffer, row by row.
    class RowCursor;
    // One strip of the buffer; scene is the clipped scene in buffer
    // coordinates.
    void fill_buffer_strip(ImageBuffer& buffer, const Region& scene, RowCursor& cursor) const;
};

}  // namespace Quillmark

#endif
