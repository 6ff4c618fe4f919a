// Kit colour-space code of a VG3 colour-space code.
#ifndef VG3_COLOR_SPACE_H
#define VG3_COLOR_SPACE_H

#include <cstdint>

namespace Quillmark {

// COLOR_SPACE_NONE (-1) for codes without a kit colour space.
int32_t color_space_from_vg3(int32_t vg3_code);

}  // namespace Quillmark

#endif
