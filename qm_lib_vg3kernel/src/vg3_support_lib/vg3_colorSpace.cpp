/*
 * Translates with a plain switch, so a code outside the seven listed, such as 2 or 6, comes out as
 * COLOR_SPACE_NONE rather than an error.
 */
#include "vg3_colorSpace.h"

#include "qm_pixelProperties.h"

namespace Quillmark {

int32_t color_space_from_vg3(int32_t vg3_code) {
    switch (vg3_code) {
    case 1: return COLOR_SPACE_GRAYSCALE;
    case 5: return COLOR_SPACE_MULTISPECTRAL;
    case 8: return COLOR_SPACE_YIQ;
    case 9: return COLOR_SPACE_YIQK;
    case 10: return COLOR_SPACE_RGB;
    case 11: return COLOR_SPACE_CMYK;
    case 12: return COLOR_SPACE_RGBK;
    default: return COLOR_SPACE_NONE;
    }
}

}  // namespace Quillmark
