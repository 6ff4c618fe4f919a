/*
 * Turns a requested size into a count of halvings of the full size, by nearest size or by integer
 * quotient.
 */
#include "qm_filterLevels.h"

namespace Quillmark {

int32_t nearest_level(int32_t full, int32_t requested) {
    if (requested < 1) return 9;
    if (requested > full) return 0;
    int32_t cur = full;
    int32_t i = 0;
    // For full 1000 and requested 300, one halving gives 500; 300 is nearer 250 than 500, so the
    // answer is 2.
    while (requested <= cur / 2) {
        if (++i == 9) return 9;
        cur /= 2;
    }
    // requested lies in (cur / 2, cur]: neither difference overflows.
    return i + (cur - requested > requested - cur / 2 ? 1 : 0);
}

int32_t level_from_width(int32_t full, int32_t width) {
    if (width == 0) return 9;
    for (int32_t i = 0; i < 10; ++i) {
        // For full 1000, width 250 gives 2; width 200 first fits once in 250 with 50 left over and
        // gives 3.
        if (full / width == 1) return i + (full % width != 0 ? 1 : 0);
        full /= 2;
    }
    return 10;
}

}  // namespace Quillmark
