// The subtractive dither of band 0: fixed data shared with the encoder.
#ifndef VG2_DITHERTABLE_H
#define VG2_DITHERTABLE_H

namespace Quillmark {

constexpr int DITHER_TABLE_SIZE = 128;

// Row-major: [y mod 128][x mod 128], values over -0.25 .. 0.25.
extern const float DITHER_TABLE[DITHER_TABLE_SIZE][DITHER_TABLE_SIZE];

}  // namespace Quillmark

#endif
