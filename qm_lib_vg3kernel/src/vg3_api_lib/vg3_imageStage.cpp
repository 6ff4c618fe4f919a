/*
 * Keeps a stage's strip height, which starts at the default and can be replaced by non-zero
 * values.
 */
#include "vg3_imageStage.h"

namespace Quillmark {

ImageStage::ImageStage(uint32_t default_strip_height)
    : default_strip_height_(default_strip_height), strip_height_(default_strip_height) {}

ImageStage::~ImageStage() {}

bool ImageStage::set_strip_height(uint32_t rows) {
    if (rows == 0) return false;
    strip_height_ = rows;
    return true;
}

}  // namespace Quillmark
