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
    const StageDescription& d = description();
    const Dimension full{int32_t(d.width), int32_t(d.height)};
    const Region r = scale_rect_to_level(Region::make(rect.x0, rect.y0, 0, rect.x1, rect.y1, 0),
                                         level, full, level);
    out = VG3Rect{r.x0, r.y0, r.x1, r.y1};
    return VG3_OK;
}

VG3Status ImageStage::set_scene(const VG3Rect& rect, int8_t level) {
    scene_ = rect;
    scene_level_ = level;
    return VG3_OK;
}

}  // namespace Quillmark
