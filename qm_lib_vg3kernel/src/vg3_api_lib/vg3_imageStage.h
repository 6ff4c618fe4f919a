// The interface of every image stage: a stage delivers a scene (a rectangle
// at a resolution level) strip by strip as interleaved 8-bit or 16-bit
// samples. The VG3 decoder drives one stage per decode.
#ifndef VG3_IMAGE_STAGE_H
#define VG3_IMAGE_STAGE_H

#include <cstdint>

#include "vg3_delegates.h"
#include "vg3_status.h"
#include "vg3_types.h"

namespace Quillmark {

class VG3MemoryBudget;
class VG3PixelValueRecord;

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
    // A rectangle at full resolution converted to a level.
    virtual VG3Status size_at_level(const VG3Rect& rect, int8_t level, VG3Rect& out) = 0;
    // The scene to deliver, in the level's coordinates.
    virtual VG3Status set_scene(const VG3Rect& rect, int8_t level) = 0;
    virtual void get_scene(VG3Rect& rect, int8_t& level) const = 0;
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
    virtual VG3Status share_memory_budget(VG3MemoryBudget*) { return VG3_OK; }

    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual uint8_t level_count() const = 0;
    virtual uint16_t band_count() const = 0;
    virtual uint8_t bytes_per_sample() const = 0;
    virtual bool has_geo() const = 0;
    virtual double x_resolution() const = 0;
    virtual double y_resolution() const = 0;
    virtual double upper_left_x() const = 0;
    virtual double upper_left_y() const = 0;
    virtual double lower_right_x() const = 0;
    virtual double lower_right_y() const = 0;
    virtual double x_extent() const = 0;
    virtual double y_extent() const = 0;
    virtual bool has_nodata_pixel() const = 0;
    virtual const VG3PixelValueRecord* nodata_pixel() const = 0;
    virtual bool has_background_pixel() const = 0;
    virtual const VG3PixelValueRecord* background_pixel() const = 0;

    ImageStage(const ImageStage&) = delete;
    ImageStage& operator=(const ImageStage&) = delete;

private:
    uint32_t default_strip_height_;
    uint32_t strip_height_;
};

}  // namespace Quillmark

#endif
