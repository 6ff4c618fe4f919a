// Resolution level chosen from a size the host asks for.
#ifndef QM_FILTERLEVELS_H
#define QM_FILTERLEVELS_H

#include <cstdint>

namespace Quillmark {

// The level (0 to 9) whose size lies nearest the requested size; a tie
// keeps the larger size.
int32_t nearest_level(int32_t full, int32_t requested);
// The level (0 to 10) at which the full width first fits the bitmap width
// once, one level further when it does not divide evenly.
int32_t level_from_width(int32_t full, int32_t width);

}  // namespace Quillmark

#endif
