/*
 * Picks a subband's zero-coding table: horizontal for 0, 1 and 3, vertical for 2, diagonal for 4,
 * then repeating every four.
 */
#include "vg3_contextTables.h"

namespace Quillmark {

const uint8_t* zero_coding_table(uint8_t subband) {
    if (subband == 0) return ZC_HORIZONTAL_TABLE.data();
    switch ((subband - 1) % 4) {
    case 1: return ZC_VERTICAL_TABLE.data();
    case 3: return ZC_DIAGONAL_TABLE.data();
    default: return ZC_HORIZONTAL_TABLE.data();
    }
}

} // namespace Quillmark
