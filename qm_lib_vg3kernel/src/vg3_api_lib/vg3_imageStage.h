// The interface of every image stage: a stage delivers a scene (a rectangle
// at a resolution level) strip by strip as interleaved 8-bit or 16-bit
// samples. The VG3 decoder drives one stage per decode.
#ifndef VG3_IMAGE_STAGE_H
#define VG3_IMAGE_STAGE_H

#include <cstdint>

#include "vg3_delegates.h"
#include "vg3_stageDescription.h"
#include "vg3_status.h"
#include "vg3_types.h"

namespace Quillmark {

class MemoryBudget;

class ImageStage {
public:
    explicit ImageStage(uint32_t default_strip_height);
    virtual ~ImageStage();

    // Refuses 0 (false) and leaves the height unchanged then.
    bool set_strip_height(uint32_t rows);
    uint32_t strip_height() const { return strip_height_; }
    uint32_t default_strip_height() const { return default_strip_height_; }

    virtual void set_progress_delegate(ProgressDelegate* delegate) = 0;
    virtual void set_interrupt_delegate(InterruptDelegate* delegate) = 0;
    // What the stage delivers; all zero until the stage has opened its
    // source. A stage that passes another's on returns that one.
    virtual const StageDescription& description() const { return description_; }
    // A rectangle at full resolution converted to a level of the
    // description's size.
    virtual VG3Status size_at_level(const VG3Rect& rect, int8_t level, VG3Rect& out);
    // The scene to deliver, in the level's coordinates. A stage that checks
    // or adjusts it stores it here first.
    virtual VG3Status set_scene(const VG3Rect& rect, int8_t level);
    void get_scene(VG3Rect& rect, int8_t& level) const {
        rect = scene_;
        level = scene_level_;
    }
    // Counts the strips of the scene and resets the strip counter.
    virtual VG3Status prepare_strips() = 0;
    virtual bool has_more_strips() const = 0;
    // The next strip: its rectangle (the scene's width, at most the strip
    // height in rows), its rows back to back, and their byte count. The
    // buffer belongs to the stage and lives until the next call or finish.
    virtual VG3Status decode_strip(VG3Rect& rect, const uint8_t** buffer,
                                   uint32_t& byte_count) = 0;
    virtual VG3Status finish() = 0;
    // What the stage allocates from the file's sizes counts against the
    // budget from now on (it must outlive the stage). A stage that holds
    // nothing of that kind counts nothing.
    virtual VG3Status share_memory_budget(MemoryBudget*) { return VG3_OK; }

    ImageStage(const ImageStage&) = delete;
    ImageStage& operator=(const ImageStage&) = delete;

protected:
    StageDescription description_;
    VG3Rect scene_{0, 0, -1, -1};
    int8_t scene_level_ = 0;

private:
    uint32_t default_strip_height_;
    uint32_t strip_height_;
};

}  // namespace Quillmark

#endif
