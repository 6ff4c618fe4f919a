// Where the inverse transform gets its coefficients: one row of one subband
// for every band at a time. DecodeBase serves the rows of a tile; tests can
// serve them from memory.
#ifndef SUBBAND_ROW_SOURCE_H
#define SUBBAND_ROW_SOURCE_H

#include <cstdint>

#include "vg3_status.h"

namespace Quillmark {

class SubbandRowSource {
public:
    virtual ~SubbandRowSource() {}
    // rows[b] points at column x0 of the row of band b; valid until the next
    // request for the same subband. A subband beyond the source's subband
    // count answers 0 and leaves rows untouched.
    virtual VG3Status get_subband_rows(int32_t** rows, uint8_t subband, int32_t row, int32_t x0,
                                       int32_t x1) = 0;
};

}  // namespace Quillmark

#endif
