/*
 * Holds the behaviour stages share: the strip height, the stored scene and the conversion of a
 * full-resolution rectangle to a level.
 */
#include "vg3_imageStage.h"

#include "qm_geometry.h"

namespace Quillmark {

ImageStage::ImageStage(uint32_t default_strip_height)
    : default_strip_height_(default_strip_height), strip_height_(default_strip_height) {}

ImageStage::~ImageStage() {}

bool ImageStage::set_strip_height(uint32_t rows) {
    if (rows == 0) return false;
    strip_height_ = rows;
    return true;
}

VG3Status ImageStage::size_at_level(const VG3Rect& rect, int8_t level, VG3Rect& out) {
    // Asked through the virtual call, so a stage that returns another stage's description scales
    // against that one's size.
    const StageDescription& d = description();
    const Dimension full{int32_t(d.width), int32_t(d.height)};
    out = to_vg3_rect(scale_rect_to_level(to_region(rect), level, full, level));
    return VG3_OK;
}

VG3Status ImageStage::set_scene(const VG3Rect& rect, int8_t level) {
    scene_ = rect;
    scene_level_ = level;
    return VG3_OK;
}

}  // namespace Quillmark
