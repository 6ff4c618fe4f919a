// The image stage of one VG3 tile coded as a planeset: turns a scene into a
// decode window at the coded level and hands it out strip by strip through
// the tile's DecodeBase and strip decoder.
#ifndef VG3_DECODER_TOOL_H
#define VG3_DECODER_TOOL_H

#include <cstdint>
#include <memory>

#include "vg3_imageStage.h"
#include "vg3_memoryBudget.h"
#include "vg3_status.h"
#include "vg3_tool.h"
#include "vg3_types.h"
#include "vg3_workBudget.h"

namespace Quillmark {

class DecodeBase;
class PlaneStoreClient;
class VG3ImageInfoBase;
class VG3ImageInfoRecord;
class VG3PlanesetContextBase;
class VG3StripDecoder;

// Coding modes the tool selects from the wavelet kind and synthesis mode.
constexpr int32_t VG3_CODING_PLAIN = 1;
constexpr int32_t VG3_CODING_WRAPPED = 3;

// The output data type widened for the range when the header asks for it.
int32_t data_type_for_range(int32_t data_type, const VG3ImageInfoRecord& record);

class VG3DecoderToolBase : public VG3Tool {
public:
    // Everything about the tile comes from its planeset context (borrowed).
    explicit VG3DecoderToolBase(VG3PlanesetContextBase* context);
    ~VG3DecoderToolBase() override;

    // Once only; creates the plane store client.
    VG3Status initialize();
    const VG3ImageInfoRecord& image_info() const;

protected:
    VG3PlanesetContextBase* context_;
    const VG3ImageInfoBase* info_;
    std::unique_ptr<PlaneStoreClient> client_;
};

class VG3DecoderTool : public ImageStage, public VG3DecoderToolBase {
public:
    explicit VG3DecoderTool(VG3PlanesetContextBase* context);
    ~VG3DecoderTool() override;

    // Once only; fills the description from the tile's image information.
    VG3Status initialize();

    void set_progress_delegate(ProgressDelegate* delegate) override;
    void set_interrupt_delegate(InterruptDelegate* delegate) override;
    // At the coded level: the region's level offset added.
    VG3Status size_at_level(const VG3Rect& rect, int8_t level, VG3Rect& out) override;
    // Stores the scene and sets up its decode window.
    VG3Status set_scene(const VG3Rect& rect, int8_t level) override;
    VG3Status prepare_strips() override;
    bool has_more_strips() const override { return strips_done_ < strip_count_; }
    VG3Status decode_strip(VG3Rect& rect, const uint8_t** buffer, uint32_t& byte_count) override;
    VG3Status finish() override;

    bool cmyk() const { return cmyk_; }
    bool cmyk_transform() const { return cmyk_transform_; }
    bool multispectral() const { return multispectral_; }
    int32_t coding_mode() const { return coding_mode_; }
    const VG3Rect& valid_region() const { return valid_region_; }
    const VG3Rect& decode_window() const { return decode_window_; }
    int8_t coded_level() const { return coded_level_; }
    uint32_t strip_count() const { return strip_count_; }
    const DecodeBase* decode_base() const { return decode_base_.get(); }
    // The budget of this tile's decodes: the plane records the tool reads,
    // the block cache, the synthesis and the strip decoder count what they
    // allocate for a scene against it.
    MemoryBudget& memory_budget() { return *budget_; }
    // Counts against a budget shared with other stages of the same decode
    // (tiles of a mosaic) instead of the tool's own; it must outlive the
    // tool. Before initialize only: VG3_INVALID_STATE after.
    VG3Status share_memory_budget(MemoryBudget* budget) override;
    // The pass work of this tile's decodes: its own, begun afresh with each
    // scene, or one shared with the other stages of the decode, which its
    // owner begins. Before initialize only, as the memory budget.
    VG3WorkBudget& work_budget() { return *work_; }
    VG3Status share_work_budget(VG3WorkBudget* work);

private:
    void set_color_flags();
    void set_valid_region();
    void select_coding_mode();
    VG3Status setup_scene(uint32_t& level_width, uint32_t& level_height);
    VG3Status wrap_scene(VG3Rect& valid, const VG3Rect& level_rect, uint32_t level_width);
    VG3Status create_strip_decoder(uint32_t level_width, uint32_t level_height);
    VG3Status run_strip();
    void discard_strip_decoder();
    const VG3ImageInfoBase& info() const;

    MemoryBudget own_budget_;
    MemoryBudget* budget_;
    VG3WorkBudget own_work_;
    VG3WorkBudget* work_;
    bool cmyk_;
    bool cmyk_transform_;
    bool multispectral_;
    uint8_t level_count_;
    VG3Rect valid_region_;
    int32_t coding_mode_;
    std::unique_ptr<VG3StripDecoder> strip_decoder_;
    std::unique_ptr<DecodeBase> decode_base_;
    VG3Rect decode_window_;
    int8_t coded_level_;
    VG3Rect scene_at_level_;
    const uint8_t* strip_buffer_;
    VG3Rect strip_rect_;
    // Relative to the scene at level, whose corner may lie anywhere in 32
    // bits: the offsets need 33.
    struct WideRect {
        int64_t x0, y0, x1, y1;
    };
    WideRect strip_window_;
    uint32_t strip_count_;
    uint32_t strips_done_;
};

}  // namespace Quillmark

#endif
